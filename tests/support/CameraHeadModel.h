#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// A camera head as the FPGA registers show it, for tests: the head window
// (FPGA register 10 takes a head address, register 11 its data), the fan
// (28) and the temperatures (29 latches, 30 reads), the head registers 0 to
// 50 and a sensor register file reached through head registers 3, 4, 1 and
// 5. It stands behind any register file: a CFPGA test double or an emulated
// board hand it the accesses to the registers it owns.
//
// Faults can be injected per FPGA register, per head register and per
// sensor register; every access is kept in a transcript. All operations are
// thread-safe; the window latch is one for all callers, as in the hardware.
class CameraHeadModel {
    // Runs f under the model's lock (defined first: its return type is deduced).
    template <typename F>
    auto locked(F f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

public:
    static constexpr uint32_t kAddressRegister = 10;
    static constexpr uint32_t kDataRegister = 11;
    static constexpr uint32_t kFanRegister = 28;
    static constexpr uint32_t kTemperatureRequestRegister = 29;
    static constexpr uint32_t kTemperatureRegister = 30;
    static constexpr uint32_t kLastHeadRegister = 50;

    struct Event {
        enum Kind { FpgaWrite, FpgaRead, HeadWrite, HeadRead, SensorWrite, SensorRead } kind;
        uint32_t address;
        uint32_t value; // written, or answered
        bool operator==(const Event& other) const {
            return kind == other.kind && address == other.address && value == other.value;
        }
    };

    // True for the FPGA registers the head owns.
    static bool owns(uint32_t fpga_register) {
        return fpga_register == kAddressRegister || fpga_register == kDataRegister || fpga_register == kFanRegister ||
               fpga_register == kTemperatureRequestRegister || fpga_register == kTemperatureRegister;
    }

    // ------------------------------------------------------ FPGA side
    // False when the access fails (an injected fault).
    bool fpga_write(uint32_t reg, uint32_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failing_fpga_writes_.count(reg)) return false;
        if (reg == kDataRegister && take_fault(failing_head_writes_, latch_)) return false;
        if (reg == kDataRegister && latch_ == 1 && value == 2 && failing_transfers_.count(lookup(heads_, 3) & 0x7FFF))
            return false;
        log_.push_back({Event::FpgaWrite, reg, value});
        switch (reg) {
        case kAddressRegister: latch_ = value; break;
        case kDataRegister: head_write(latch_, value); break;
        case kFanRegister: fan_ = value; break;
        case kTemperatureRequestRegister: ++temperature_requests_; break;
        default: break;
        }
        return true;
    }

    bool fpga_read(uint32_t reg, uint32_t& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failing_fpga_reads_.count(reg)) return false;
        if (reg == kDataRegister && take_fault(failing_head_reads_, latch_)) return false;
        switch (reg) {
        case kAddressRegister: value = latch_; break;
        case kDataRegister: value = head_read(latch_); break;
        case kFanRegister: value = fan_; break;
        case kTemperatureRegister: value = temperature_word_; break;
        default: value = 0; break;
        }
        log_.push_back({Event::FpgaRead, reg, value});
        return true;
    }

    // ------------------------------------------------------ faults
    void fail_fpga_write(uint32_t reg) {
        locked([&] { failing_fpga_writes_.insert(reg); });
    }
    void fail_fpga_read(uint32_t reg) {
        locked([&] { failing_fpga_reads_.insert(reg); });
    }
    // The next `times` writes (reads) of this head register fail; -1: all.
    void fail_head_write(uint32_t head, int times = -1) {
        locked([&] { failing_head_writes_[head] = times; });
    }
    void fail_head_read(uint32_t head, int times = -1) {
        locked([&] { failing_head_reads_[head] = times; });
    }
    // Head register reads answer the stored value XOR `flip`.
    void garble_head_read(uint32_t head, uint32_t flip) {
        locked([&] { garbled_heads_[head] = flip; });
    }
    // The next `times` writes of this sensor register do not take (-1: none
    // ever does): its read-back keeps the old value.
    void stick_sensor_register(uint32_t sensor, int times = -1) {
        locked([&] { stuck_sensor_[sensor] = times; });
    }
    // The transfer command (head 1 <- 2) fails for this sensor register.
    void fail_sensor_transfer(uint32_t sensor) {
        locked([&] { failing_transfers_.insert(sensor); });
    }

    // ------------------------------------------------------ state
    void set_status(uint32_t status) {
        locked([&] { heads_[0] = status; });
    }
    void set_temperature_word(uint32_t word) {
        locked([&] { temperature_word_ = word; });
    }
    void set_sensor(uint32_t reg, uint32_t value) {
        locked([&] { sensor_[reg] = value; });
    }
    uint32_t head(uint32_t reg) const {
        return locked([&] { return lookup(heads_, reg); });
    }
    uint32_t sensor(uint32_t reg) const {
        return locked([&] { return lookup(sensor_, reg); });
    }
    bool has_sensor(uint32_t reg) const {
        return locked([&] { return sensor_.count(reg) != 0; });
    }
    uint32_t fan() const {
        return locked([&] { return fan_; });
    }
    bool in_standby() const {
        return locked([&] { return standby_; });
    }
    int standby_entries() const {
        return locked([&] { return standby_entries_; });
    }
    int temperature_requests() const {
        return locked([&] { return temperature_requests_; });
    }
    // Head writes whose address was out of 0..50.
    int stray_head_writes() const {
        return locked([&] { return stray_; });
    }

    // ------------------------------------------------------ transcript
    std::vector<Event> transcript() const {
        return locked([&] { return log_; });
    }
    void clear_transcript() {
        locked([&] { log_.clear(); });
    }

    std::vector<std::pair<uint32_t, uint32_t>> head_writes() const { return filtered(Event::HeadWrite); }
    std::vector<std::pair<uint32_t, uint32_t>> sensor_writes() const { return filtered(Event::SensorWrite); }
    std::vector<std::pair<uint32_t, uint32_t>> fpga_writes() const { return filtered(Event::FpgaWrite); }
    // Values written to one head register, in order.
    std::vector<uint32_t> head_writes_to(uint32_t head) const {
        std::vector<uint32_t> values;
        for (const auto& w : head_writes())
            if (w.first == head) values.push_back(w.second);
        return values;
    }
    // Sensor register values as last written, by address.
    std::map<uint32_t, uint32_t> sensor_file() const {
        return locked([&] { return sensor_; });
    }

private:
    static uint32_t lookup(const std::map<uint32_t, uint32_t>& m, uint32_t key) {
        const auto it = m.find(key);
        return it == m.end() ? 0 : it->second;
    }

    // Consumes one injected fault for `key`; true when it applies.
    static bool take_fault(std::map<uint32_t, int>& faults, uint32_t key) {
        const auto it = faults.find(key);
        if (it == faults.end() || it->second == 0) return false;
        if (it->second > 0) --it->second;
        return true;
    }

    void head_write(uint32_t head, uint32_t value) {
        log_.push_back({Event::HeadWrite, head, value});
        if (head > kLastHeadRegister) {
            ++stray_;
            return;
        }
        if (head == 0 || head == 5) return; // read only
        heads_[head] = value;
        if (head == 1) command(value);
    }

    uint32_t head_read(uint32_t head) {
        uint32_t value = lookup(heads_, head);
        const auto garbled = garbled_heads_.find(head);
        if (garbled != garbled_heads_.end()) value ^= garbled->second;
        log_.push_back({Event::HeadRead, head, value});
        return value;
    }

    void command(uint32_t code) {
        switch (code) {
        case 2: transfer(); break;
        case 4:
        case 16:
            if (!standby_) ++standby_entries_;
            standby_ = true;
            break;
        case 8:
        case 32: standby_ = false; break;
        default: break;
        }
    }

    void transfer() {
        const uint32_t word = lookup(heads_, 3);
        const uint32_t address = word & 0x7FFF;
        if (word & 0x8000) {
            const uint32_t value = lookup(heads_, 4) & 0xFF;
            log_.push_back({Event::SensorWrite, address, value});
            if (take_fault(stuck_sensor_, address)) return;
            sensor_[address] = value;
        } else {
            heads_[5] = lookup(sensor_, address);
            log_.push_back({Event::SensorRead, address, heads_[5]});
        }
    }

    std::vector<std::pair<uint32_t, uint32_t>> filtered(Event::Kind kind) const {
        std::vector<std::pair<uint32_t, uint32_t>> result;
        for (const auto& e : transcript())
            if (e.kind == kind) result.emplace_back(e.address, e.value);
        return result;
    }

    mutable std::mutex mutex_;
    uint32_t latch_ = 0;
    std::map<uint32_t, uint32_t> heads_;
    std::map<uint32_t, uint32_t> sensor_;
    uint32_t fan_ = 0;
    uint32_t temperature_word_ = 0;
    int temperature_requests_ = 0;
    bool standby_ = false;
    int standby_entries_ = 0;
    int stray_ = 0;

    std::set<uint32_t> failing_fpga_writes_;
    std::set<uint32_t> failing_fpga_reads_;
    std::map<uint32_t, int> failing_head_writes_;
    std::map<uint32_t, int> failing_head_reads_;
    std::map<uint32_t, uint32_t> garbled_heads_;
    std::map<uint32_t, int> stuck_sensor_;
    std::set<uint32_t> failing_transfers_;

    std::vector<Event> log_;
};
