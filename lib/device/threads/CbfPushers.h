#pragma once

#include "device/threads/CallbackThread.h"

namespace device {

// One possible final reason of a measurement. The control thread keeps the
// strongest one that applies and pushes it when the measurement ends.
class iCbfPusher {
public:
    virtual ~iCbfPusher() = default;
    // Hands the reason to the callback thread.
    virtual void push() = 0;
    virtual int code() const = 0;

    // A buffer-full stop outranks a user interrupt, never the reverse, and
    // both outrank the normal end.
    bool outranked_by(const iCbfPusher& other) const { return other.code() > code(); }
};

template <int Code>
class CbfPusherWithCode : public iCbfPusher {
public:
    explicit CbfPusherWithCode(iCbfCaller& caller) : caller_(caller) {}
    void push() override { caller_.push(Code); }
    int code() const override { return Code; }

private:
    iCbfCaller& caller_;
};

class CbfPusherNormal final : public CbfPusherWithCode<completion::kMeasurementComplete> {
public:
    using CbfPusherWithCode::CbfPusherWithCode;
};

class CbfPusherInterrupted final : public CbfPusherWithCode<completion::kUserInterrupt> {
public:
    using CbfPusherWithCode::CbfPusherWithCode;
};

class CbfPusherBufferFull final : public CbfPusherWithCode<completion::kBufferFull> {
public:
    using CbfPusherWithCode::CbfPusherWithCode;
};

} // namespace device
