/*
 * Checks the words that the sign packer factory's products write, in 32-bit and 64-bit form. A
 * control sign packer writes a fixed word near the top of the word range and ignores its input,
 * while a value packer ors its input with a constant. One table lists the factory operations with
 * their expected sign or constant, and the tests walk it, calling through member pointers and
 * catching the output in a recorder. The recurring concern is widening: signs fill the high half
 * of a 64-bit word with ones, values must leave it zero.
 */
#include <cstdint>
#include <ostream>
#include <iterator>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "device/fpga/RecordingPackedOutput.h"
#include "device/fpga/SignPackerCtor.h"
#include "vocabulary/contracts/ControlSignPacker.h"

namespace {

using Make = vocabulary::iSignPackerCtor::Packer (vocabulary::iSignPackerCtor::*)() const;

// One factory operation, in the factory's order: either a control sign,
// given as its signed value, or a value packer with its 32-bit constant.
struct Operation {
    const char* name;
    Make make;
    bool is_sign;
    std::int32_t sign;      // control sign as signed value (code - 16)
    std::uint32_t constant; // or-ed into the value
};

// Expected results for a factory built with new_signs false; with true, end_of_measure differs.
// Signs are not unique: ram_begin and ram_begin_2 share -3, and the two pixel_begin_lsb operations
// share -8. Note the order of the pairs: msb is -7 and lsb -8 for pixel_begin, but -10 and -9 for
// line_end.
const Operation kOperations[] = {
    {"start_measure", &vocabulary::iSignPackerCtor::start_measure, true, -4, 0},
    {"end_of_measure", &vocabulary::iSignPackerCtor::end_of_measure, true, -1, 0},
    {"stat_begin", &vocabulary::iSignPackerCtor::stat_begin, true, -5, 0},
    {"ram_begin", &vocabulary::iSignPackerCtor::ram_begin, true, -3, 0},
    {"millisecond_tick", &vocabulary::iSignPackerCtor::millisecond_tick, true, -6, 0},
    {"master_reset", &vocabulary::iSignPackerCtor::master_reset, true, -15, 0},
    {"sign_counter_falling_edge", &vocabulary::iSignPackerCtor::sign_counter_falling_edge, true, -11, 0},
    {"sign_counter_rising_edge", &vocabulary::iSignPackerCtor::sign_counter_rising_edge, true, -12, 0},
    {"subdevice_follow", &vocabulary::iSignPackerCtor::subdevice_follow, true, -14, 0},
    {"subdevice_number", &vocabulary::iSignPackerCtor::subdevice_number, false, 0, 0},
    {"stat_value", &vocabulary::iSignPackerCtor::stat_value, false, 0, 0},
    {"ram_value", &vocabulary::iSignPackerCtor::ram_value, false, 0, 0},
    {"weighted_value", &vocabulary::iSignPackerCtor::weighted_value, false, 0, 0},
    {"mark_byte", &vocabulary::iSignPackerCtor::mark_byte, false, 0, 0xFFFFFF00u},
    {"pixel_begin_msb", &vocabulary::iSignPackerCtor::pixel_begin_msb, true, -7, 0},
    {"pixel_begin_lsb", &vocabulary::iSignPackerCtor::pixel_begin_lsb, true, -8, 0},
    {"line_end_msb", &vocabulary::iSignPackerCtor::line_end_msb, true, -10, 0},
    {"line_end_lsb", &vocabulary::iSignPackerCtor::line_end_lsb, true, -9, 0},
    {"pixel_timer_overflow", &vocabulary::iSignPackerCtor::pixel_timer_overflow, true, -13, 0},
    {"ram_begin_2", &vocabulary::iSignPackerCtor::ram_begin_2, true, -3, 0},
    {"pixel_begin_lsb_2", &vocabulary::iSignPackerCtor::pixel_begin_lsb_2, true, -8, 0},
};

// Makes a packer, lets it pack one value into a fresh recorder and returns the word written, as
// width and content.
RecordingPackedOutput::Word packed(const vocabulary::iSignPackerCtor& factory, Make make, std::uint32_t value) {
    RecordingPackedOutput output;
    (factory.*make)()->pack(output, value);
    EXPECT_EQ(output.words.size(), 1u);
    // The check above does not stop the test, so an empty recorder has to be handled here. Width 0
    // matches no expected word, and the caller's comparison fails as well.
    return output.words.empty() ? RecordingPackedOutput::Word{0, 0} : output.words.front();
}

TEST(SignPackerCtor, EveryOperationWritesOneWordOfItsWidth) {
    const device::Fpga_::SignPackerCtor<std::uint32_t> factory32(false);
    const device::Fpga_::SignPackerCtor<std::uint64_t> factory64(false);
    // A value with high bits set shows that control signs ignore it and
    // that value packers neither drop nor sign-extend it.
    const std::uint32_t value = 0x80000055u;
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        if (op.is_sign) {
            // The cast wraps the negative sign to the top of the range: -4 becomes 0xFFFFFFFC.
            EXPECT_EQ(packed(factory32, op.make, value),
                      (RecordingPackedOutput::Word{32, static_cast<std::uint32_t>(op.sign)}));
            // Going through the signed 64-bit type first extends the sign, so -4 becomes
            // 0xFFFFFFFFFFFFFFFC. A direct widening of the 32-bit word would leave the high half
            // zero.
            EXPECT_EQ(packed(factory64, op.make, value),
                      (RecordingPackedOutput::Word{64,
                                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(op.sign))}));
        } else {
            // Neither the constant nor the value is sign-extended to 64 bits.
            EXPECT_EQ(packed(factory32, op.make, value), (RecordingPackedOutput::Word{32, value | op.constant}));
            // Both operands are unsigned, so widening fills with zeros: for mark_byte 0x80000055
            // and 0xFFFFFF00 give 0x00000000FFFFFF55.
            EXPECT_EQ(packed(factory64, op.make, value),
                      (RecordingPackedOutput::Word{64, std::uint64_t{value} | std::uint64_t{op.constant}}));
        }
    }
}

TEST(SignPackerCtor, EachCallMakesANewPacker) {
    const device::Fpga_::SignPackerCtor<std::uint32_t> factory(false);
    std::set<const vocabulary::iControlSignPacker*> seen;
    // Keeps the packers alive during the loop. If one were freed, its address could be used for
    // the next, and the set would count too few.
    std::vector<vocabulary::iSignPackerCtor::Packer> kept;
    for (const Operation& op : kOperations) {
        kept.push_back((factory.*op.make)());
        ASSERT_NE(kept.back(), nullptr) << op.name;
        seen.insert(kept.back().get());
    }
    // Operations that write the same word still have to return separate objects.
    EXPECT_EQ(seen.size(), std::size(kOperations));
}

// The old sign is -1, all bits set; the new one is -16, which ends in F0. The input 7 must not
// show in either.
TEST(SignPackerCtor, EndOfMeasureFollowsNewSigns) {
    struct Case {
        bool new_signs;
        RecordingPackedOutput::Word expected32;
        RecordingPackedOutput::Word expected64;
    };
    const Case cases[] = {
        {false, {32, 0xFFFFFFFFu}, {64, 0xFFFFFFFFFFFFFFFFull}},
        {true, {32, 0xFFFFFFF0u}, {64, 0xFFFFFFFFFFFFFFF0ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_signs);
        EXPECT_EQ(packed(device::Fpga_::SignPackerCtor<std::uint32_t>(c.new_signs),
                         &vocabulary::iSignPackerCtor::end_of_measure, 7),
                  c.expected32);
        EXPECT_EQ(packed(device::Fpga_::SignPackerCtor<std::uint64_t>(c.new_signs),
                         &vocabulary::iSignPackerCtor::end_of_measure, 7),
                  c.expected64);
    }
}

TEST(SignPackerCtor, NewSignsChangeOnlyTheEndOfMeasure) {
    const device::Fpga_::SignPackerCtor<std::uint64_t> old_signs(false);
    const device::Fpga_::SignPackerCtor<std::uint64_t> new_signs(true);
    for (const Operation& op : kOperations) {
        // The one operation that is meant to differ, covered by the test above.
        if (op.make == &vocabulary::iSignPackerCtor::end_of_measure) continue;
        EXPECT_EQ(packed(old_signs, op.make, 3), packed(new_signs, op.make, 3)) << op.name;
    }
}

// The mark byte's word keeps the high half of a 64-bit word clear: a
// sign-extended one would read as a control sign for the bytes 0xF0-0xFF.
TEST(SignPackerCtor, MarkByteKeepsTheHighHalfOfA64BitWordClear) {
    struct Case {
        std::uint32_t byte;
        std::uint64_t word64;
        std::uint32_t word32;
    };
    // The byte lands in the low eight bits below the constant: 0x12 or-ed with 0xFFFFFF00 is
    // 0xFFFFFF12. For 0xFF the 64-bit word is 0x00000000FFFFFFFF, which stays distinct from the
    // all-ones end of measure sign.
    const Case cases[] = {
        {0x12, 0x00000000FFFFFF12ull, 0xFFFFFF12u},
        {0x00, 0x00000000FFFFFF00ull, 0xFFFFFF00u},
        {0xF0, 0x00000000FFFFFFF0ull, 0xFFFFFFF0u},
        {0xFF, 0x00000000FFFFFFFFull, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(packed(device::Fpga_::SignPackerCtor<std::uint64_t>(false), &vocabulary::iSignPackerCtor::mark_byte,
                         c.byte),
                  (RecordingPackedOutput::Word{64, c.word64}));
        // The factory's new_signs setting must make no difference to the mark byte.
        EXPECT_EQ(packed(device::Fpga_::SignPackerCtor<std::uint64_t>(true), &vocabulary::iSignPackerCtor::mark_byte,
                         c.byte),
                  (RecordingPackedOutput::Word{64, c.word64}));
        EXPECT_EQ(packed(device::Fpga_::SignPackerCtor<std::uint32_t>(false), &vocabulary::iSignPackerCtor::mark_byte,
                         c.byte),
                  (RecordingPackedOutput::Word{32, c.word32}));
    }
}

TEST(SignPackerCtor, ValuePackersDoNotSignExtend) {
    const device::Fpga_::SignPackerCtor<std::uint64_t> factory(true);
    const Make value_packers[] = {&vocabulary::iSignPackerCtor::subdevice_number,
                                  &vocabulary::iSignPackerCtor::stat_value, &vocabulary::iSignPackerCtor::ram_value,
                                  &vocabulary::iSignPackerCtor::weighted_value};
    for (Make make : value_packers) {
        // The top bit of the 32-bit value is set, so a signed widening would give
        // 0xFFFFFFFF80000000 instead.
        EXPECT_EQ(packed(factory, make, 0x80000000u), (RecordingPackedOutput::Word{64, 0x0000000080000000ull}));
        // Sign-extended, this value would become all ones, which is the 64-bit end of measure word
        // of a factory without new signs.
        EXPECT_EQ(packed(factory, make, 0xFFFFFFFFu), (RecordingPackedOutput::Word{64, 0x00000000FFFFFFFFull}));
        EXPECT_EQ(packed(factory, make, 0u), (RecordingPackedOutput::Word{64, 0u}));
    }
}

// One packer is used twice with opposite inputs. It keeps no state between calls, and the recorder
// appends the words in order.
TEST(ControlSignPacker, WritesItsWordWhateverTheValue) {
    const vocabulary::ControlSignPacker<std::uint64_t> packer(0x0123456789ABCDEFull);
    RecordingPackedOutput output;
    packer.pack(output, 0);
    packer.pack(output, 0xFFFFFFFFu);
    EXPECT_EQ(output.words,
              (std::vector<RecordingPackedOutput::Word>{{64, 0x0123456789ABCDEFull}, {64, 0x0123456789ABCDEFull}}));
}

TEST(ValuePackerWithOred, OrsTheValueIntoAFull64BitConstant) {
    // The constant has bits in both halves, unlike those in the table above. The high F must
    // survive and the low bits merge: 0x80000010 or-ed with 1 gives 0x80000011.
    const vocabulary::ValuePackerWithOred<std::uint64_t> packer(0xF000000000000001ull);
    RecordingPackedOutput output;
    packer.pack(output, 0x80000010u);
    EXPECT_EQ(output.words, (std::vector<RecordingPackedOutput::Word>{{64, 0xF000000080000011ull}}));
}

// The word is the code minus 16, wrapped to the word's width, so codes 0 to 15 fill the last
// sixteen values. Code 12 becomes -4, the sign listed for start_measure, and code 15 becomes all
// ones.
TEST(ControlSignWord, CodesMapToTheTopOfTheWordRange) {
    EXPECT_EQ(vocabulary::control_sign_word<std::uint32_t>(0), 0xFFFFFFF0u);
    EXPECT_EQ(vocabulary::control_sign_word<std::uint32_t>(15), 0xFFFFFFFFu);
    EXPECT_EQ(vocabulary::control_sign_word<std::uint64_t>(0), 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(vocabulary::control_sign_word<std::uint64_t>(12), 0xFFFFFFFFFFFFFFFCull);
}

} // namespace
