/*
 * Turns the outside library's setting calls into either closures pushed to the deferred settings
 * or short accesses run through `locked`, all on one shared `TdcParams` record. The R_Adj and
 * timing setters funnel into one queueing helper each, and both mask setters into
 * `change_mask_bit`. Apart from `channel_count`, each operation answers through `report` once its
 * push or locked access has returned. Queued closures refer to the record itself and not to this
 * object, so the record must outlive whatever is still queued.
 */
#include "device/plinth/PlinthConfigViews.h"

#include <algorithm>
#include <optional>

namespace device {

namespace {

// Tells the result object what became of an operation.
void report(plinth::iResult& result, bool accepted, std::optional<int> value = std::nullopt) {
    // `value` stays empty for setters, which have nothing to hand back; on a refusal it is
    // dropped.
    if (accepted) {
        result.done(value);
    } else {
        result.out_of_range();
    }
}

} // namespace

void PlinthConfigViews::queue_r_adj(unsigned chip, int value, plinth::iResult& result) {
    TdcParams& tdc = tdc_;
    // `chip` is not checked against the array: the callers pass only the constants 0 and 1. A
    // negative value wraps, so -1 is stored as 0xFFFFFFFF.
    deferred_.push([&tdc, chip, value] { tdc.r_adj[chip] = static_cast<uint32_t>(value); });
    report(result, true);
}

void PlinthConfigViews::set_r_adj0(int value, plinth::iResult& result) { queue_r_adj(0, value, result); }
void PlinthConfigViews::set_r_adj1(int value, plinth::iResult& result) { queue_r_adj(1, value, result); }

void PlinthConfigViews::queue_timing(uint16_t GpxTimingWords::*word, int value, plinth::iResult& result) {
    TdcParams& tdc = tdc_;
    // The member pointer picks the word when the closure runs. A wider value is still accepted and
    // cut down: 0x12345 stores 0x2345.
    deferred_.push([&tdc, word, value] { tdc.rw_timing.*word = static_cast<uint16_t>(value); });
    report(result, true);
}

void PlinthConfigViews::set_rdn1_start(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::rdn1_start, value, result);
}
void PlinthConfigViews::set_rdn1_stop(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::rdn1_stop, value, result);
}
void PlinthConfigViews::set_rdn2_start(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::rdn2_start, value, result);
}
void PlinthConfigViews::set_rdn2_stop(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::rdn2_stop, value, result);
}
void PlinthConfigViews::set_wrn1_start(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::wrn1_start, value, result);
}
void PlinthConfigViews::set_wrn1_stop(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::wrn1_stop, value, result);
}
void PlinthConfigViews::set_wrn2_start(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::wrn2_start, value, result);
}
void PlinthConfigViews::set_wrn2_stop(int value, plinth::iResult& result) {
    queue_timing(&GpxTimingWords::wrn2_stop, value, result);
}

int PlinthConfigViews::channel_count() {
    return deferred_.locked([this] { return tdc_.channel_count; });
}

void PlinthConfigViews::set_common_shift(int value, plinth::iResult& result) {
    TdcParams& tdc = tdc_;
    deferred_.push([&tdc, value] { tdc.common_shift = value; });
    report(result, true);
}

void PlinthConfigViews::get_common_shift(plinth::iResult& result) {
    report(result, true, deferred_.locked([this] { return tdc_.common_shift; }));
}

void PlinthConfigViews::set_channel_shift(unsigned index, int value, plinth::iResult& result) {
    // This check decides the answer to the caller. The closure runs later and cannot report any
    // more, so a change it drops then goes unannounced.
    const bool accepted = deferred_.locked([this, index] { return index < tdc_.channel_shifts.size(); });
    if (accepted) {
        TdcParams& tdc = tdc_;
        deferred_.push([&tdc, index, value] {
            if (index < tdc.channel_shifts.size()) tdc.channel_shifts[index] = value;
        });
    }
    report(result, accepted);
}

void PlinthConfigViews::get_channel_shift(unsigned index, plinth::iResult& result) {
    // Without the clamp to 0, a channel count of -1 would convert to the largest unsigned value
    // and let any index pass the first bound.
    const auto shift = deferred_.locked([this, index]() -> std::optional<int> {
        // The list holds one entry per channel; both bounds are checked in
        // case they ever disagree.
        if (index >= static_cast<unsigned>(std::max(tdc_.channel_count, 0)) || index >= tdc_.channel_shifts.size())
            return std::nullopt;
        return tdc_.channel_shifts[index];
    });
    report(result, shift.has_value(), shift);
}

void PlinthConfigViews::get_channel_mask_bit(unsigned bit, plinth::iResult& result) {
    const auto value = deferred_.locked([this, bit]() -> std::optional<int> {
        // Eight channels share a byte, lowest bit first: bit 10 is bit 2 of byte 1. With two mask
        // bytes, 0-15 are valid and 16 is refused.
        if (bit / 8 >= tdc_.channel_masks.size()) return std::nullopt;
        return (tdc_.channel_masks[bit / 8] >> (bit % 8)) & 1;
    });
    report(result, value.has_value(), value);
}

void PlinthConfigViews::change_mask_bit(unsigned bit, bool set, plinth::iResult& result) {
    // Bound check and read-modify-write share one locked call, so a concurrent change to another
    // bit of the same byte is not lost. Clearing bit 10 uses mask 0x04 and turns 0xFF in byte 1
    // into 0xFB.
    const bool accepted = deferred_.locked([this, bit, set] {
        if (bit / 8 >= tdc_.channel_masks.size()) return false;
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        uint8_t& byte = tdc_.channel_masks[bit / 8];
        byte = static_cast<uint8_t>(set ? byte | mask : byte & ~mask);
        return true;
    });
    report(result, accepted);
}

void PlinthConfigViews::set_channel_mask_bit(unsigned bit, plinth::iResult& result) {
    change_mask_bit(bit, true, result);
}

void PlinthConfigViews::clear_channel_mask_bit(unsigned bit, plinth::iResult& result) {
    change_mask_bit(bit, false, result);
}

} // namespace device
