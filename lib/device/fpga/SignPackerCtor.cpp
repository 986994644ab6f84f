/*
 * Builds the packers that turn measurement events into stream words of 32 or 64 bits. Two helpers
 * do the work: one makes a packer for a fixed control sign, the other a packer that combines a
 * value with a constant. Each factory method only selects a helper and its code or constant, and
 * returns a newly made packer. The single choice made at run time is the sign that ends a
 * measurement, which depends on `new_signs`.
 */
#include "device/fpga/SignPackerCtor.h"

#include "vocabulary/words/StreamSigns.h"

namespace device {

namespace Fpga_ {

namespace {

// The byte carried by a FLIM mark sits under this constant in both widths.
// In 64-bit words its high half stays 0: sign-extended, the bytes 0xF0-0xFF
// would turn the word into a control sign (0xF0 an end of measurement).
constexpr std::uint32_t kMarkByteBits = 0xFFFFFF00u;

// The sign's code is turned into a full word for the chosen width here, once, when the packer is
// made. The same code therefore serves both stream widths.
template <typename Word>
vocabulary::iSignPackerCtor::Packer sign(unsigned code) {
    return std::make_unique<vocabulary::ControlSignPacker<Word>>(vocabulary::control_sign_word<Word>(code));
}

// The constant, like the value the packer later ors in, is widened with
// zeros: the word is data, never a control sign.
template <typename Word>
vocabulary::iSignPackerCtor::Packer value_ored(std::uint32_t constant) {
    // The cast goes from an unsigned 32-bit type, so widening to 64 bits fills the upper half with
    // zeros. A signed constant would be sign-extended instead.
    return std::make_unique<vocabulary::ValuePackerWithOred<Word>>(static_cast<Word>(constant));
}

} // namespace

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::start_measure() const {
    return sign<Word>(vocabulary::stream_sign::kStartMeasure);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::end_of_measure() const {
    // Whoever reads the stream must expect the same choice, since the two settings mark the end of
    // a measurement with different words.
    return sign<Word>(new_signs ? vocabulary::stream_sign::kEndOfMeasure : vocabulary::stream_sign::kMinusOne);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::stat_begin() const {
    return sign<Word>(vocabulary::stream_sign::kStatBegin);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::ram_begin() const {
    return sign<Word>(vocabulary::stream_sign::kRamBegin);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::millisecond_tick() const {
    return sign<Word>(vocabulary::stream_sign::kMillisecondTick);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::master_reset() const {
    return sign<Word>(vocabulary::stream_sign::kMasterRst);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::sign_counter_falling_edge() const {
    return sign<Word>(vocabulary::stream_sign::kSignCounterFalling);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::sign_counter_rising_edge() const {
    return sign<Word>(vocabulary::stream_sign::kSignCounterRising);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::subdevice_follow() const {
    return sign<Word>(vocabulary::stream_sign::kSubDeviceNumberFollow);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::subdevice_number() const {
    // A constant of 0 adds no bits, so the word carries just the value. The same holds for the
    // statistics, RAM and weighted values below.
    return value_ored<Word>(0);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::stat_value() const {
    return value_ored<Word>(0);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::ram_value() const {
    return value_ored<Word>(0);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::weighted_value() const {
    return value_ored<Word>(0);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::mark_byte() const {
    // A mark byte of 0x12 becomes 0xFFFFFF12 in a 32-bit stream and 0x00000000FFFFFF12 in a 64-bit
    // one. The constant leaves the low eight bits clear, so the byte survives the OR unchanged.
    return value_ored<Word>(kMarkByteBits);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::pixel_begin_msb() const {
    return sign<Word>(vocabulary::stream_sign::kPixelBeginWithMsb);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::pixel_begin_lsb() const {
    return sign<Word>(vocabulary::stream_sign::kPixelBeginWithLsb);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::line_end_msb() const {
    return sign<Word>(vocabulary::stream_sign::kLineEndWithMsb);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::line_end_lsb() const {
    return sign<Word>(vocabulary::stream_sign::kLineEndWithLsb);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::pixel_timer_overflow() const {
    return sign<Word>(vocabulary::stream_sign::kPixelTimerOverflow);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::ram_begin_2() const {
    // Uses the same sign as `ram_begin`, so the two cannot be told apart in the stream;
    // `pixel_begin_lsb_2` likewise repeats `pixel_begin_lsb`.
    return sign<Word>(vocabulary::stream_sign::kRamBegin);
}

template <typename Word>
vocabulary::iSignPackerCtor::Packer SignPackerCtor<Word>::pixel_begin_lsb_2() const {
    return sign<Word>(vocabulary::stream_sign::kPixelBeginWithLsb);
}

// The two supported widths. The member definitions are not visible to other sources, so another
// width would need its own line here.
template class SignPackerCtor<std::uint32_t>;
template class SignPackerCtor<std::uint64_t>;

} // namespace Fpga_

} // namespace device
