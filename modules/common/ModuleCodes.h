#pragma once

// Results of the module table entries: 0 or a positive count on success,
// one of these codes on failure. The library turns them into texts of its
// own; the modules only return them.
namespace module_code {

constexpr int kFailure = -1;         // construction, set_callback flags, register write, read request
constexpr int kInvalidHandle = -2;   // empty slot or handle outside 0..15; register value not received
constexpr int kFifoRead = -3;        // data read of the FIFO failed
constexpr int kBadParameter = -4;    // malformed NAME=value token
constexpr int kEqualPorts = -5;      // data and control port are the same
constexpr int kSendFailed = -7;      // command datagram not sent
constexpr int kUnanswered = -8;      // register access stayed unanswered
constexpr int kDeviceNotFound = -10; // no connected device matches the init string
constexpr int kTableFull = -11;      // all 16 handle slots taken
constexpr int kTimeout = -12;        // the detector stopped answering (communication timeout)
constexpr int kStatusSelector = -15; // status_info selector other than 0
// Data that the detector reported and sent never arrived, resends included:
// the stream has a hole, so the library treats it as the lost connection
// it amounts to.
constexpr int kDataLost = -20;

} // namespace module_code

// Raised while a device is being built; create returns its code after
// releasing what was built.
class ModuleError {
public:
    explicit ModuleError(int code) : code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};
