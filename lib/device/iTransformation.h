#pragma once

// The coordinate transformation of delay-line positions as the device sees
// it: the device creates one at construction (through the processing's
// factory), has it re-read its calibration at measurement starts, and hands
// it to its processing. The processing sits on the floor above and
// implements it, with what it applies to each position.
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
