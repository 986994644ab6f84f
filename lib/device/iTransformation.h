#pragma once

namespace device {

// The coordinate transformation of delay-line positions as the device sees
// it: the device has its processing thread make one at construction (see
// iProcessingThread::make_transformation) and has it re-read its calibration
// at measurement starts. The processing sits on the floor above, implements
// it with what it applies to each position, and keeps it under that type.
class iTransformation {
public:
    iTransformation() = default;
    iTransformation(const iTransformation&) = delete;
    iTransformation& operator=(const iTransformation&) = delete;
    virtual ~iTransformation() = default;

    // Re-reads the reloadable calibration, on the thread that starts a
    // measurement while the processing may apply it; no failure leaves it.
    virtual void reload() = 0;
};

} // namespace device
