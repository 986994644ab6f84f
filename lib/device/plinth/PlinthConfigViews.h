#pragma once

#include "device/DeferredSettings.h"
#include "device/DeviceParams.h"
#include "device/plinth/PlinthViews.h"

namespace device {

// The device's TDC settings as the outside library plinth1 sees them. The
// setters queue their change in the device's deferred settings, so it takes
// effect at the next measurement start; until then the getters report the
// old values. The channel-mask bits change at once.
//
// Every access to the settings holds the device lock, and the result object
// is told after the lock is released. An index is checked when the change is
// offered and again when it is applied, so a list that shrank meanwhile is
// never written past its end.
class PlinthConfigViews final : public plinth::iConfigRAdj,
                                public plinth::iConfigRWValues,
                                public plinth::iConfigChannels {
public:
    PlinthConfigViews(TdcParams& tdc, DeferredSettings& deferred) : tdc_(tdc), deferred_(deferred) {}

    // R_Adj words of GPX chips 0 and 1.
    void set_r_adj0(int value, plinth::iResult& result) override;
    void set_r_adj1(int value, plinth::iResult& result) override;

    // GPX read/write timing words, the value's low 16 bits.
    void set_rdn1_start(int value, plinth::iResult& result) override;
    void set_rdn1_stop(int value, plinth::iResult& result) override;
    void set_rdn2_start(int value, plinth::iResult& result) override;
    void set_rdn2_stop(int value, plinth::iResult& result) override;
    void set_wrn1_start(int value, plinth::iResult& result) override;
    void set_wrn1_stop(int value, plinth::iResult& result) override;
    void set_wrn2_start(int value, plinth::iResult& result) override;
    void set_wrn2_stop(int value, plinth::iResult& result) override;

    int channel_count() override;
    void set_common_shift(int value, plinth::iResult& result) override;
    void get_common_shift(plinth::iResult& result) override;
    void set_channel_shift(unsigned index, int value, plinth::iResult& result) override;
    void get_channel_shift(unsigned index, plinth::iResult& result) override;
    void get_channel_mask_bit(unsigned bit, plinth::iResult& result) override;
    void set_channel_mask_bit(unsigned bit, plinth::iResult& result) override;
    void clear_channel_mask_bit(unsigned bit, plinth::iResult& result) override;

private:
    void queue_r_adj(unsigned chip, int value, plinth::iResult& result);
    void queue_timing(uint16_t GpxTimingWords::*word, int value, plinth::iResult& result);
    void change_mask_bit(unsigned bit, bool set, plinth::iResult& result);

    TdcParams& tdc_;
    DeferredSettings& deferred_;
};

} // namespace device
