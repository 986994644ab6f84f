// The bulk file: words packed back into the device's input layout, one hex
// line each, appended to the file; the bulk-saving stage writes what passes
// it and hands everything on unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "device/fpga/SignPackerCtor.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "dp/bulk/DataElementPacker.h"
#include "dp/bulk/PackedOutputToFile.h"
#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/DataElementAcceptorDecoBulkFileSave.h"
#include "dp/unpack/RecordingChain.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

// Fields not set here stay at length 0 through the value initialisation, and the time field starts
// at bit 0. With (27, 5, 27) the channel takes bits 27 to 31 and the time bits 0 to 26, so channel
// 5 at time 16 packs to 5 << 27 | 16 = 0x28000010.
zk_tdc_format rd32(uint8_t channel_at, uint8_t channel_width, uint8_t time_width) {
    zk_tdc_format f{};
    f.total_bits = 32;
    f.channel_offset = channel_at;
    f.channel_length = channel_width;
    f.time_data_length = time_width;
    return f;
}

// 32-bit delay-line words: dif1 and dif2 of 10 bits, the sum above them.
zk_tdc_format sd32() {
    // dif1_offset stays 0, so dif1 fills bits 0 to 9. Sum 9, dif1 3 and dif2 5 give 9 << 20 | 5 <<
    // 10 | 3 = 0x00901403. There is no channel field, so a channel number leaves no trace in the
    // word.
    zk_tdc_format f{};
    f.total_bits = 32;
    f.dif1_length = 10;
    f.dif2_offset = 10;
    f.dif2_length = 10;
    f.sum_offset = 20;
    f.sum_length = 12;
    return f;
}

// 64-bit words: time data in the low half, the time tag in the high half.
zk_tdc_format tagged64() {
    // time_data_offset stays 0. No channel, dif or sum field is declared, so a packed element
    // shows its time or sum in the low half and its tag in the high half.
    zk_tdc_format f{};
    f.total_bits = 64;
    f.time_data_length = 32;
    f.time_tag_offset = 32;
    f.time_tag_length = 32;
    return f;
}

// Splits at each newline and drops it. An empty text gives an empty vector, which is what the
// operations that write no word are compared with.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // After the last newline, at stands one past it; that equals text.size() when the file ends in
    // a complete line.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    // A rest without a newline is kept under a marker, so a half-written last line fails the
    // comparison instead of passing for a whole one.
    if (at != text.size()) lines.push_back("<unterminated>" + text.substr(at));
    return lines;
}

// The tests name their files relative to the current directory and read them back through scratch,
// so both must mean the same folder.
class BulkFile : public ::testing::Test {
protected:
    std::vector<std::string> lines(const std::string& name = "bulk.txt") const {
        return lines_of(scratch.read(name));
    }

    ScratchCurrentDirectory scratch;
};

// One element packed into one word: pack receives the format of its own case, and line is the
// whole expected content of the file.
struct PackCase {
    const char* name;
    zk_tdc_format format;
    std::function<void(const zk_tdc_format&, vocabulary::iPackedOutput&)> pack;
    const char* line;
};

// The packer is made anew from the format on each call and handed the element and the output, so a
// case depends on nothing but its own format.
void pack_tdc(const zk_tdc_format& f, vocabulary::iPackedOutput& out, dp::TdcDataElement e) {
    dp::make_tdc_packer(f)->pack(e, out);
}
void pack_dld(const zk_tdc_format& f, vocabulary::iPackedOutput& out, dp::DldDataElement e) {
    dp::make_dld_packer(f)->pack(e, out);
}

// As the expected words show, a tdc element lists start counter, channel, time and time tag; a dld
// element lists start counter, channel, sum, dif1, dif2 and time tag.
TEST_F(BulkFile, elements_are_packed_in_the_layout_of_the_input_format) {
    // From the top: channel in bits 28 to 31, dif2 in 20 to 27, dif1 in 12 to 19, time in 0 to 11.
    // No sum field is set, so a dld element's sum lands in the time field: channel 1, sum 0x123,
    // dif1 0xAB and dif2 0xCD give 0x1cdab123.
    zk_tdc_format with_difs = rd32(28, 4, 12);
    with_difs.dif1_offset = 12;
    with_difs.dif1_length = 8;
    with_difs.dif2_offset = 20;
    with_difs.dif2_length = 8;
    // The tag field would start at bit 40 of a 32-bit word. The tag 0xFF must neither wrap round
    // into the lower bits nor disturb them: 1 << 27 | 2 stays 0x08000002.
    zk_tdc_format beyond_the_word = rd32(27, 5, 27);
    beyond_the_word.time_tag_offset = 40;
    beyond_the_word.time_tag_length = 8;
    // The low half is shared: time in bits 0 to 19, start counter in 20 to 31. 0xABC << 20 |
    // 0x12345 gives abc12345, with the tag ffffffff in front of it.
    zk_tdc_format counted64 = tagged64();
    counted64.time_data_length = 20;
    counted64.start_counter_offset = 20;
    counted64.start_counter_length = 12;
    // The sum is cut to four bits at bit 20 and repeated at bit 28, in the field described by the
    // sign counter members. Sum 5, dif1 1 and dif2 2 give 5 << 28 | 5 << 20 | 2 << 10 | 1 =
    // 0x50500801.
    zk_tdc_format second_sum = sd32();
    second_sum.sum_length = 4;
    second_sum.sign_counter_offset = 28;
    second_sum.sign_counter_length = 4;

    const PackCase cases[] = {
        {"tdc element, channel above the time", rd32(27, 5, 27),
         [](auto& f, auto& out) {
             pack_tdc(f, out, {0, 5, 16, 0});
         },
         "28000010"},
        {"members wider than their field are cut to it", rd32(27, 5, 27),
         [](auto& f, auto& out) {
             // Channel 0x21 keeps its low five bits, which are 1, and the 36-bit time keeps 27
             // bits: 1 << 27 | 0x07FFFFFF = 0x0FFFFFFF. Without the cut, the time would spill into
             // the channel bits.
             pack_tdc(f, out, {0, 0x21, 0xFFFFFFFFFull, 0});
         },
         "0fffffff"},
        {"64-bit word, high half first", tagged64(),
         [](auto& f, auto& out) {
             // Channel 3 has no field in this layout and is dropped; tag 1 becomes the first eight
             // digits and time 2 the last eight.
             pack_tdc(f, out, {0, 3, 2, 1});
         },
         "0000000100000002"},
        {"64-bit word with a start counter", counted64,
         [](auto& f, auto& out) {
             pack_tdc(f, out, {0xABC, 0, 0x12345, 0xFFFFFFFF});
         },
         "ffffffffabc12345"},
        {"dld element without a channel field", sd32(),
         [](auto& f, auto& out) {
             pack_dld(f, out, {0, 7, 9, 3, 5, 0});
         },
         "00901403"},
        {"tdc element leaves dif fields 0", with_difs,
         [](auto& f, auto& out) {
             pack_tdc(f, out, {0, 1, 0x123, 0});
         },
         "10000123"},
        {"dld element fills dif fields, no time tag field", with_difs,
         [](auto& f, auto& out) {
             pack_dld(f, out, {0, 1, 0x123, 0xAB, 0xCD, 9});
         },
         "1cdab123"},
        {"a field beyond the word adds nothing", beyond_the_word,
         [](auto& f, auto& out) {
             pack_tdc(f, out, {0, 1, 2, 0xFF});
         },
         "08000002"},
        {"the second sum field carries the sum too", second_sum,
         [](auto& f, auto& out) {
             pack_dld(f, out, {0, 0, 0x5, 1, 2, 0});
         },
         "50500801"},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer appends, so a file left by the case before would add its line to this one.
        // Removing a file that does not exist is no error.
        std::filesystem::remove("bulk.txt");
        {
            // The inner scope ends the writer's life before the file is read back.
            dp::PackedOutputToFile out("bulk.txt");
            c.pack(c.format, out);
        }
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    }
}

// Both packer makers must refuse while they are being made, before any element is packed. The
// widths include 0, which is what a format has when nothing set its width.
TEST_F(BulkFile, packers_refuse_word_widths_other_than_32_and_64) {
    for (const uint8_t bits : {0, 16, 48, 128}) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int{bits});
        zk_tdc_format f = rd32(27, 5, 27);
        f.total_bits = bits;
        for (const auto& make :
             std::vector<std::function<void()>>{[&] { dp::make_tdc_packer(f); }, [&] { dp::make_dld_packer(f); }}) {
            // Caught by hand so that text and code can both be checked. An exception of another
            // type leaves the test body, and gtest counts that as a failure.
            try {
                make();
                ADD_FAILURE() << "no failure";
            } catch (const error::NotImplemented& e) {
                EXPECT_STREQ(e.what(), "iFormatAcceptor[190]: requested total bit length is not supported");
                EXPECT_EQ(e.code(), -9000);
            }
        }
    }
}

// Two writers in turn on one name: the second must keep the first one's lines. The zeros and the
// mixed widths also show the fixed form, eight digits for a 32-bit word and sixteen for a 64-bit
// one, high half first.
TEST_F(BulkFile, words_are_appended_to_what_the_file_holds) {
    {
        dp::PackedOutputToFile first("bulk.txt");
        first.write32(0xFFFFFFFC);
        first.write32(0);
    }
    {
        // A second opening, as of a second device on the same file name.
        dp::PackedOutputToFile second("bulk.txt");
        second.write64(0xFFFFFFFFFFFFFFF0ull);
        second.write64(0x0000000100000002ull);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"fffffffc", "00000000", "fffffffffffffff0", "0000000100000002"}));
}

// A folder in place of the file and a missing parent folder must both fail in the constructor, so
// that no writer exists without an open file.
TEST_F(BulkFile, a_file_that_cannot_be_opened_is_refused_with_no_sim_file) {
    std::filesystem::create_directory("a_folder");
    for (const char* path : {"a_folder", "no_such_folder/bulk.txt", ""}) {
        SCOPED_TRACE(path);
        try {
            dp::PackedOutputToFile out(path);
            ADD_FAILURE() << "opened";
        } catch (const error::NoSimFile& e) {
            EXPECT_STREQ(e.what(), "dp\\DataElementPacker[179]: cannot open bulk file for writing");
            EXPECT_EQ(e.code(), -18);
        }
    }
}

// ------------------------------------------------------------ the stage

using BulkSave = dp::DataElementAcceptorUniversal<dp::one::DataElementAcceptorDecoBulkFileSave>;

// Builds the stage under test in front of a recorder, so a test can compare the words in the file
// with the calls that reach the next stage. The file should be read after the Stage is gone.
struct Stage {
    Stage(const zk_tdc_format& format, bool new_signs, const std::string& file = "bulk.txt") {
        auto next = std::make_unique<RecordingChain>();
        // Taken before next is moved into the stage, which leaves next null.
        recorded = next.get();
        std::shared_ptr<vocabulary::iSignPackerCtor> packers;
        // The sign packer's word type must match the width of the format, since control words and
        // data words share one stream. Anything but 64 gets the 32-bit one.
        if (format.total_bits == 64) {
            packers = std::make_shared<device::Fpga_::SignPackerCtor<uint64_t>>(new_signs);
        } else {
            packers = std::make_shared<device::Fpga_::SignPackerCtor<uint32_t>>(new_signs);
        }
        // The format goes in by address, and some tests pass a temporary, so that address is good
        // only until the construction is over.
        stage = std::make_unique<BulkSave>(BulkSave::InitParam{std::move(next), file, &format, packers});
    }
    std::unique_ptr<BulkSave> stage;
    // Not owned: the recorder belongs to the stage and dies with it, so its calls must be copied
    // out while the Stage lives.
    RecordingChain* recorded = nullptr;
};

// One call on the stage through the general acceptor interface, with both of its effects. An empty
// lines means that the call must leave the file without a word.
struct OperationCase {
    const char* name;
    std::function<void(dp::iDataElementAcceptor&)> call;
    std::vector<std::string> lines;  // written by the stage
    std::vector<std::string> passed; // what the next stage sees
};

const dp::TdcDataElement kTdc{0, 5, 16, 0};
// The 32-bit format used with it has neither dif nor sum fields, so the sum 9 goes into the time
// field and the word is 00000009, while the next stage still sees dif1 3 and dif2 5.
const dp::DldDataElement kDld{0, 0, 9, 3, 5, 0};

// Every operation of the chain on a 32-bit stream without new signs: the
// words it writes, and that it is passed on as it came.
TEST_F(BulkFile, the_stage_writes_each_operation_as_its_stream_words_and_passes_it_on) {
    const OperationCase cases[] = {
        {"start_measure", [](auto& s) { s.start_measure(); }, {"fffffffc"}, {"start_measure"}},
        {"end_of_measure",
         [](auto& s) {
             // The four values are not written; the end of the measurement is the sign word alone.
             s.end_of_measure({{1, 2, 3, 4}});
         },
         {"ffffffff"},
         {"end_of_measure"}},
        {"stat_begin", [](auto& s) { s.stat_begin(); }, {"fffffffb"}, {"stat_begin"}},
        {"ram_begin", [](auto& s) { s.ram_begin(); }, {"fffffffd"}, {"ram_begin"}},
        {"millisecond_tick", [](auto& s) { s.millisecond_tick(); }, {"fffffffa"}, {"millisecond_tick"}},
        {"master_reset", [](auto& s) { s.master_reset(); }, {"fffffff1"}, {"master_reset"}},
        {"sign_counter_falling_edge",
         [](auto& s) { s.sign_counter_falling_edge(); },
         {"fffffff5"},
         {"sign_counter_falling_edge"}},
        {"sign_counter_rising_edge",
         [](auto& s) { s.sign_counter_rising_edge(); },
         {"fffffff4"},
         {"sign_counter_rising_edge"}},
        {"subdevice_number_follows",
         [](auto& s) { s.subdevice_number_follows(); },
         {"fffffff2"},
         {"subdevice_number_follows"}},
        {"set_subdevice", [](auto& s) { s.set_subdevice(0x1234); }, {"00001234"}, {rec::subdevice(0x1234)}},
        {"put_stat_value",
         [](auto& s) {
             // The word is the value without its index 17, so a reader of the file has to count
             // the statistics words to know their places. A value that looks like a control sign
             // is written unchanged.
             s.put_stat_value({17, 0xFFFFFFF0});
         },
         {"fffffff0"},
         {rec::stat(17, 0xFFFFFFF0)}},
        {"accept_ram_data",
         [](auto& s) {
             // As with statistics, the address 5 is left out and the bare data makes the word.
             s.accept_ram_data({5, 0xABCDEF});
         },
         {"00abcdef"},
         {rec::ram(5, 0xABCDEF)}},
        {"accept_weighted",
         [](auto& s) {
             // Of the four members the last one is written: 77 is 0x4d.
             s.accept_weighted({1, 2, 3, 77});
         },
         {"0000004d"},
         {"accept_weighted"}},
        {"line_end_with_lsb",
         [](auto& s) { s.line_end_with_lsb(0x12); },
         {"fffffff7", "ffffff12"},
         {"line_end_with_lsb"}},
        {"line_end_with_msb",
         [](auto& s) { s.line_end_with_msb(0x34); },
         {"fffffff6", "ffffff34"},
         {"line_end_with_msb"}},
        {"pixel_begin_with_lsb",
         [](auto& s) { s.pixel_begin_with_lsb(0); },
         {"fffffff8", "ffffff00"},
         {"pixel_begin_with_lsb"}},
        {"pixel_begin_with_msb",
         [](auto& s) { s.pixel_begin_with_msb(0xFF); },
         {"fffffff9", "ffffffff"},
         {"pixel_begin_with_msb"}},
        {"pixel_timer_overflow", [](auto& s) { s.pixel_timer_overflow(); }, {"fffffff3"}, {"pixel_timer_overflow"}},
        {"flim_mark", [](auto& s) { s.flim_mark(); }, {"fffffffd"}, {"flim_mark"}},
        {"flim_pixel_group", [](auto& s) { s.flim_pixel_group(); }, {"fffffff8"}, {"flim_pixel_group"}},
        {"accept_tdc", [](auto& s) { s.accept_tdc(kTdc); }, {"28000010"}, {rec::tdc(0, 5, 16, 0)}},
        {"accept_dld", [](auto& s) { s.accept_dld(kDld); }, {"00000009"}, {rec::dld(0, 0, 9, 3, 5, 0)}},
        {"accept_tdc4",
         [](auto& s) {
             // A group of four must come out as four separate words in array order, channel n at
             // time n giving n << 27 | n. The recorder lists four single elements as well, so
             // grouping makes no difference to its record.
             const dp::TdcDataElement four[4] = {{0, 1, 1, 0}, {0, 2, 2, 0}, {0, 3, 3, 0}, {0, 4, 4, 0}};
             s.accept_tdc4(four);
         },
         {"08000001", "10000002", "18000003", "20000004"},
         {rec::tdc(0, 1, 1, 0), rec::tdc(0, 2, 2, 0), rec::tdc(0, 3, 3, 0), rec::tdc(0, 4, 4, 0)}},
        {"accept_dld4",
         [](auto& s) {
             const dp::DldDataElement four[4] = {
                 {0, 0, 1, 0, 0, 0}, {0, 0, 2, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 4, 0, 0, 0}};
             s.accept_dld4(four);
         },
         {"00000001", "00000002", "00000003", "00000004"},
         {rec::dld(0, 0, 1, 0, 0, 0), rec::dld(0, 0, 2, 0, 0, 0), rec::dld(0, 0, 3, 0, 0, 0),
          rec::dld(0, 0, 4, 0, 0, 0)}},
        // Passed on without a word.
        {"flim_line_end", [](auto& s) { s.flim_line_end(); }, {}, {"flim_line_end"}},
        {"scale_pixel",
         [](auto& s) {
             s.scale_pixel({1, 2, 0.5});
         },
         {},
         {"scale_pixel"}},
        {"set_pixel",
         [](auto& s) {
             s.set_pixel({1, 2, 3});
         },
         {},
         {"set_pixel"}},
        {"accept_line_data", [](auto& s) { s.accept_line_data(7); }, {}, {"line_data 0x7"}},
        {"line_end", [](auto& s) { s.line_end(); }, {}, {"line_end"}},
        {"line_start", [](auto& s) { s.line_start(); }, {}, {"line_start"}},
        {"frame_end", [](auto& s) { s.frame_end(); }, {}, {"frame_end"}},
        {"frame_start", [](auto& s) { s.frame_start(); }, {}, {"frame_start"}},
        {"connection_lost", [](auto& s) { s.connection_lost(); }, {}, {"connection_lost"}},
        {"dummy_nop", [](auto& s) { s.dummy_nop(); }, {}, {"dummy_nop"}},
        {"nop", [](auto& s) { s.nop(); }, {}, {"nop"}},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bulk.txt");
        // Declared outside the inner block because the recorder is destroyed with the stage, while
        // the file is compared after that block.
        std::vector<std::string> passed;
        {
            const zk_tdc_format format = rd32(27, 5, 27);
            Stage s(format, false);
            c.call(*s.stage);
            passed = s.recorded->calls;
        }
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(passed, c.passed);
    }
}

// Format and new_signs are chosen separately: the first sets the width of the words, the second
// the sign that ends a measurement.
struct MeasurementCase {
    const char* name;
    zk_tdc_format format;
    bool new_signs;
    std::vector<std::string> lines;
};

// A measurement with one delay-line event, a tick and a statistics word:
// the end sign follows the new-signs setting, 64-bit streams carry their
// control words sign-extended.
TEST_F(BulkFile, a_measurement_is_written_in_order_with_the_end_sign_of_the_device) {
    // The end sign is ffffffff with the older signs and fffffff0 with the new ones. In the 64-bit
    // stream the signs are widened with ones, but the statistics value 7 and the event are widened
    // with zeros.
    const MeasurementCase cases[] = {
        {"32-bit, older signs",
         sd32(),
         false,
         {"fffffffc", "00901403", "fffffffa", "fffffffb", "00000007", "ffffffff"}},
        {"32-bit, new signs", sd32(), true, {"fffffffc", "00901403", "fffffffa", "fffffffb", "00000007", "fffffff0"}},
        {"64-bit, older signs",
         tagged64(),
         false,
         {"fffffffffffffffc", "0000000000000009", "fffffffffffffffa", "fffffffffffffffb", "0000000000000007",
          "ffffffffffffffff"}},
    };
    for (const MeasurementCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("bulk.txt");
        std::vector<std::string> passed;
        {
            Stage s(c.format, c.new_signs);
            s.stage->start_measure();
            // Neither layout has a channel field, so channel 7 is missing from the words and shows
            // up in the recorder alone. The 64-bit layout has no dif fields either and keeps just
            // the sum 9.
            s.stage->accept_dld({0, 7, 9, 3, 5, 0});
            s.stage->millisecond_tick();
            s.stage->stat_begin();
            s.stage->put_stat_value({0, 7});
            s.stage->end_of_measure({{0, 0, 0, 0}});
            passed = s.recorded->calls;
        }
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(passed, (std::vector<std::string>{"start_measure", rec::dld(0, 7, 9, 3, 5, 0), "millisecond_tick",
                                                    "stat_begin", rec::stat(0, 7), "end_of_measure"}));
    }
}

// The byte word after a FLIM mark keeps the high half of a 64-bit word
// clear, so that no byte reads as a control sign.
TEST_F(BulkFile, a_64_bit_stream_carries_the_mark_bytes_under_a_clear_high_half) {
    {
        // A mark makes two words: its own sign, extended to 64 bits, then ffffff00 | byte with a
        // zero high half. Byte 0xF0 thus gives 00000000fffffff0, which differs from the end sign
        // fffffffffffffff0 in the high half alone.
        Stage s(tagged64(), false);
        s.stage->pixel_begin_with_lsb(0x34);
        s.stage->line_end_with_msb(0x12);
        s.stage->pixel_begin_with_msb(0xF0);
        s.stage->line_end_with_lsb(0xFF);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"fffffffffffffff8", "00000000ffffff34", "fffffffffffffff6",
                                                 "00000000ffffff12", "fffffffffffffff9", "00000000fffffff0",
                                                 "fffffffffffffff7", "00000000ffffffff"}));
}

// A 64-bit bulk file replayed by the simulated device: marks carrying every
// byte from 0xF0 to 0xFF, whose words would be control signs if they were
// sign-extended (0xF0 an end of measurement, 0xFC a start), go by as the
// data they are, and the measurement ends only at its own end sign.
TEST_F(BulkFile, a_64_bit_bulk_file_with_mark_bytes_from_f0_replays_as_one_whole_measurement) {
    using Mark = void (dp::iDataElementAcceptor::*)(uint8_t);
    // Picked by byte % 4, so the sixteen bytes give each kind of mark four turns: 0xF0, 0xF4, 0xF8
    // and 0xFC go to pixel_begin_with_lsb.
    const Mark marks[] = {&dp::iDataElementAcceptor::pixel_begin_with_lsb,
                          &dp::iDataElementAcceptor::pixel_begin_with_msb,
                          &dp::iDataElementAcceptor::line_end_with_lsb, &dp::iDataElementAcceptor::line_end_with_msb};
    {
        // New signs are needed here: they make the end sign end in f0, the very word that byte
        // 0xF0 would turn into if it were sign-extended.
        Stage s(tagged64(), true);
        s.stage->start_measure();
        for (unsigned byte = 0xF0; byte <= 0xFF; ++byte) {
            (s.stage.get()->*marks[byte % 4])(static_cast<uint8_t>(byte));
            // A plain data word after each mark makes a lost or shifted word show up in the
            // comparison.
            s.stage->accept_tdc({0, 0, byte, 0});
        }
        s.stage->end_of_measure({{0, 0, 0, 0}});
    }
    // The file's words as the device delivers them: 32-bit halves, low half
    // first.
    std::vector<uint32_t> written;
    for (const std::string& line : lines()) {
        // Checked before the cut into halves, because substr(8) throws on a line shorter than
        // eight characters.
        ASSERT_EQ(line.size(), 16u) << line;
        written.push_back(static_cast<uint32_t>(std::stoul(line.substr(8), nullptr, 16)));
        written.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
    }
    // One start word, then sixteen times a mark sign, its byte word and a tdc word, then one end
    // word: 50 words, or 100 halves.
    ASSERT_EQ(written.size(), 2u * (1 + 16 * 3 + 1));

    // Twice over, so that a stream cut short would show as the second pass
    // starting inside the first.
    const auto gpx = std::make_shared<device::CGPX_Dummy>(0, "sim");
    device::CGPX_Dummy::FpgaDummy fpga(gpx, (scratch.path() / "bulk.txt").string());
    // The width has to be recognised first; read as 32-bit words, the low halves of the byte words
    // would look just like control signs.
    ASSERT_TRUE(fpga.is_64_bit());
    fpga.reg_set(23, 2);
    gpx->start_reading();
    std::vector<uint32_t> twice = written;
    twice.insert(twice.end(), written.begin(), written.end());
    std::vector<uint32_t> delivered;
    // The limit of 100 reads turns a device that delivers nothing into a failed comparison instead
    // of an endless loop.
    for (int read = 0; read < 100 && delivered.size() < twice.size(); ++read) {
        // buffer_size() and the result of read_data count bytes, the vector counts 32-bit words,
        // hence the divisions by four.
        std::vector<uint32_t> block(fpga.buffer_size() / sizeof(uint32_t));
        const int bytes = fpga.read_data(block.data(), fpga.buffer_size());
        ASSERT_GE(bytes, 0);
        // Just the part that was filled is taken over; the rest of the block still holds its
        // initial zeros.
        delivered.insert(delivered.end(), block.begin(), block.begin() + bytes / 4);
    }
    // Cuts off what the last block brought of a third pass. If too little came, it pads with
    // zeros, and the comparison still fails because the expected data ends in ffffffff.
    delivered.resize(twice.size());
    EXPECT_EQ(delivered, twice);
}

TEST_F(BulkFile, the_stage_describes_itself_before_its_next_stage) {
    const zk_tdc_format format = rd32(27, 5, 27);
    Stage s(format, false);
    EXPECT_EQ(s.stage->describe(), "[bulk save] -> [recording chain]");
}

// Tells when it is destroyed.
class WatchedChain : public RecordingChain {
public:
    // The flag is held by reference and written in the destructor, so it must outlive the chain.
    explicit WatchedChain(bool& gone) : gone_(gone) {}
    ~WatchedChain() override { gone_ = true; }

private:
    bool& gone_;
};

// The message and code tell which part refused: -18 comes from opening the file, -9000 from making
// the packer.
struct RefusalCase {
    const char* name;
    zk_tdc_format format;
    std::string file;
    int code;
    const char* message;
};

// A stage that cannot be built fails with the writer's or the packer's
// error, and its next stage goes with it.
TEST_F(BulkFile, a_stage_that_cannot_be_built_fails_and_releases_its_next_stage) {
    std::filesystem::create_directory("a_folder");
    zk_tdc_format no_width = rd32(27, 5, 27);
    // The file name of this case can be opened, so the width is the sole reason for the refusal.
    no_width.total_bits = 0;
    const RefusalCase cases[] = {
        {"file cannot be opened", rd32(27, 5, 27), "a_folder", -18,
         "dp\\DataElementPacker[179]: cannot open bulk file for writing"},
        {"no word width", no_width, "bulk.txt", -9000,
         "iFormatAcceptor[190]: requested total bit length is not supported"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool next_gone = false;
        auto next = std::make_unique<WatchedChain>(next_gone);
        try {
            // Ownership of next passes into the parameter, so whether the constructor has taken it
            // over or not, unwinding must destroy it before the handler runs.
            BulkSave stage(BulkSave::InitParam{std::move(next), c.file, &c.format,
                                               std::make_shared<device::Fpga_::SignPackerCtor<uint32_t>>(false)});
            ADD_FAILURE() << "built";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
        // Still false would mean that the failed construction leaked the next stage, since the
        // local pointer gave it up in the move.
        EXPECT_TRUE(next_gone);
    }
}

} // namespace
