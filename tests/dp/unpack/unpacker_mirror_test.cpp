// Data processing one's unpacker, with the control-sign table of the
// device, against the simulated device's copy of its reading
// (ProcessingMirror), over seeded random streams: the same ends, closing
// words that end the measurement, and the stream back in step after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "device/sim/MirrorStreams.h"
#include "dp/signs/ControlSignTables.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "dp/unpack/UnpackerCesys.h"
#include "dp/unpack/WordCarry.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using mirror_test::Rng;

struct OneCase {
    bool wide;
    bool new_signs;
    int device_type;
    const char* device;
    // Device classes 1 and 3: the board sends 16-bit units, and the
    // unpacker idles between measurements.
    bool board = false;

    int device_class() const { return board ? 1 : 2; }
    std::string name() const {
        return std::string(wide ? "one_64" : "one_32") + (new_signs ? "_new_signs_" : "_old_signs_") + device +
               (board ? "_board" : "");
    }
};

// The unpacker reading through the carry of the data-processing thread,
// the byte pipe cutting the stream anywhere.
template <class W>
class OneRig {
public:
    using Word = W;

    explicit OneRig(const OneCase& c)
        : table_(dp::build_control_sign_table(c.device_type, c.new_signs, nullptr)),
          data_(dp::make_data_sign_acceptor<Word>(stream_runner::whole_word_setup<Word>())),
          unpacker_(made(c, chain_, table_, *data_)),
          board_(c.board) {}

    // Data processing one knows no device start; it is marked for open().
    void device_start() { chain_.record("device"); }

    void feed(const std::vector<Word>& words, Rng& rng) {
        const std::vector<unsigned char> bytes = stream_runner::bytes_of(words);
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min({bytes.size() - at, 1 + mirror_test::below(rng, 37), carry_.space_size()});
            std::memcpy(carry_.space(), bytes.data() + at, n);
            carry_.commit(n, *unpacker_);
            at += n;
            given_ += n;
        }
    }

    size_t consumed() const { return (given_ - carry_.held()) / sizeof(Word); }
    int ends() {
        scan();
        return ends_;
    }
    size_t words_per_read() const { return 1; }
    // Every end sign ends a measurement here, so the closing words always
    // carry one; a board's stream ends only a started one.
    bool ends_at_every_end_sign() const { return !board_; }
    bool open() {
        scan();
        return open_;
    }

private:
    static std::unique_ptr<dp::iUnpacker> made(const OneCase& c, RecordingChain& chain,
                                               const dp::ControlSignTable& table, dp::iDataSignAcceptor<Word>& data) {
        if constexpr (sizeof(Word) == 4) {
            if (c.board) return dp::make_cesys_unpacker(chain, table, data);
        }
        return dp::make_unpacker<Word>(chain, table, data);
    }

    RecordingChain chain_;
    dp::ControlSignTable table_;
    std::unique_ptr<dp::iDataSignAcceptor<Word>> data_;
    std::unique_ptr<dp::iUnpacker> unpacker_;
    // The calls recorded so far, taken into the counts and let go: a long
    // run of streams would otherwise keep every element's text.
    void scan() {
        for (const std::string& call : chain_.calls) {
            if (call == "end_of_measure") {
                ++ends_;
                open_ = false;
            } else if (call == "start_measure" || (call == "device" && !board_)) {
                open_ = true;
            }
        }
        chain_.calls.clear();
    }

    bool board_;
    dp::WordCarry carry_{13};
    size_t given_ = 0;
    int ends_ = 0;
    bool open_ = false;
};

std::vector<OneCase> all_cases() {
    std::vector<OneCase> cases;
    for (bool wide : {false, true})
        for (bool new_signs : {false, true}) {
            cases.push_back({wide, new_signs, kDevTypeTDC, "tdc"});
            // The control-sign table of camera devices gives some codes
            // other meanings. (Data processing one refuses FLIM devices.)
            cases.push_back({wide, new_signs, kDevTypeSRM, "camera"});
        }
    // Boards of 16-bit units send 32-bit words only.
    for (bool new_signs : {false, true}) cases.push_back({false, new_signs, kDevTypeTDC, "tdc", true});
    return cases;
}

CGPX_Dummy_::StreamReading reading_of(const OneCase& c) {
    return mirror_test::reading_for(1, c.device_type, c.new_signs, 0, true, c.device_class());
}

// The unpacker reads whole words: halves of sign value inside a 64-bit data
// word are data.
const mirror_test::Alphabet kAlphabet{true};

void check_streams(mirror_test::Check check, const OneCase& c) {
    mirror_test::with_rig_of_width<OneRig>(c, [&](const auto& make, auto word) {
        const mirror_test::Alphabet alphabet = sizeof(word) == 8 ? kAlphabet : mirror_test::Alphabet{false, c.board};
        mirror_test::expect_mirror_agrees(check, reading_of(c), false, make, alphabet);
    });
}

// The board's unpacker traces its steps to a file in the current directory.
class UnpackerMirror : public ::testing::TestWithParam<OneCase> {
protected:
    ScratchCurrentDirectory scratch;
};

TEST_P(UnpackerMirror, ends_where_the_unpacker_ends) { check_streams(mirror_test::Check::Ends, GetParam()); }

TEST_P(UnpackerMirror, closes_the_measurement) { check_streams(mirror_test::Check::Closing, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, UnpackerMirror, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<OneCase>& info) { return info.param.name(); });

// Streams worth keeping in sight, the random ones shrunk among them.
struct KnownStream {
    const char* name;
    OneCase unpacker;
    std::vector<uint32_t> stream; // 32-bit signs; widened for 64-bit words
};

constexpr uint32_t kEnd = 0xFFFFFFF0;
constexpr uint32_t kSubdevice = 0xFFFFFFF2;
constexpr uint32_t kStatBegin = 0xFFFFFFFB;
constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kRamBegin = 0xFFFFFFFD;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

std::vector<uint32_t> with_cells(std::vector<uint32_t> head, size_t count) {
    head.insert(head.end(), count, kEnd);
    return head;
}

std::vector<KnownStream> known_streams() {
    const OneCase tdc{false, false, kDevTypeTDC, "tdc"};
    const OneCase wide_tdc{true, true, kDevTypeTDC, "tdc"};
    const OneCase camera{false, false, kDevTypeSRM, "camera"};
    const OneCase board{false, false, kDevTypeTDC, "tdc", true};
    const OneCase new_board{false, true, kDevTypeTDC, "tdc", true};
    return {
        // Cells of the end sign's value, two of them past the block.
        {"ram_block_of_end_signs", tdc, with_cells({kStart, kRamBegin}, 2050)},
        {"wide_ram_block_of_end_signs", wide_tdc, with_cells({kStart, kRamBegin}, 1026)},
        {"statistics_block_of_end_signs", tdc, with_cells({kStart, kStatBegin}, 66)},
        {"ram_block_cut_short", tdc, with_cells({kStart, kRamBegin}, 2000)},
        {"subdevice_number_pending", tdc, {kStart, kSubdevice}},
        // A broken sign frame leaves the board's units paired one off the
        // words: the closing words must first bring the pairing back.
        {"board_pairing_left_one_unit_off", new_board, {0xFFFCFFFF, 0xFFFEFFFF, 0x0005FFFF}},
        {"board_measurement_ended_idles", board, {kStart, kEnd, kStart}},
        // A camera's table reads codes 2 and 13 as Nops: no number, no RAM
        // block follows.
        {"camera_ram_begin_is_a_nop", camera, {kRamBegin, kEnd}},
        {"camera_subdevice_sign_is_a_nop", camera, {kStart, kSubdevice, kEnd}},
    };
}

class UnpackerMirrorKnown : public ::testing::TestWithParam<KnownStream> {
protected:
    ScratchCurrentDirectory scratch;
};

TEST_P(UnpackerMirrorKnown, agrees_with_the_unpacker) {
    const KnownStream& k = GetParam();
    mirror_test::with_rig_of_width<OneRig>(k.unpacker, [&](const auto& make, auto word) {
        using Word = decltype(word);
        mirror_test::expect_stream_agrees(reading_of(k.unpacker), false, make, mirror_test::widened<Word>(k.stream));
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, UnpackerMirrorKnown, ::testing::ValuesIn(known_streams()),
                         [](const ::testing::TestParamInfo<KnownStream>& info) { return info.param.name; });

} // namespace
