#pragma once

#include <atomic>

namespace device {

class iControlRunningIdle;

// One-shot buffer-full signal toward the control thread: the first signal
// after arming stops the measurement with the buffer-full reason, later ones
// are ignored until the next measurement start arms it again.
//
// The data processing signals, a client thread arms; the current state is
// switched atomically between them.
class BufferFullSignalizer {
public:
    class iState {
    public:
        virtual ~iState() = default;
        virtual void signal(BufferFullSignalizer& owner) = 0;
    };
    class StateAction final : public iState {
    public:
        void signal(BufferFullSignalizer& owner) override;
    };
    class StateIgnore final : public iState {
    public:
        void signal(BufferFullSignalizer&) override {}
    };

    // Armed from the start.
    explicit BufferFullSignalizer(iControlRunningIdle& control) : control_(control) {}
    BufferFullSignalizer(const BufferFullSignalizer&) = delete;
    BufferFullSignalizer& operator=(const BufferFullSignalizer&) = delete;

    // Stops the measurement once. When the control thread refuses
    // (error::NotReady: no start runs) the error passes to the caller and the
    // signalizer stays armed.
    void signal() { current_.load()->signal(*this); }
    // Makes the next signal act again.
    void arm() { current_ = &action_; }
    bool armed() const { return current_.load() == &action_; }

private:
    iControlRunningIdle& control_;
    StateAction action_;
    StateIgnore ignore_;
    std::atomic<iState*> current_{&action_};
};

} // namespace device
