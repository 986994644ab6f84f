// The camera (SRM) and Counter1 loops against the simulated device's copy
// of their reading (ProcessingMirror), over seeded random streams: the same
// ends, closing words that end exactly what the loop has open, and the
// stream back in step after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "device/sim/MirrorStreams.h"
#include "dp/srm/Counter1Loop.h"
#include "dp/srm/SrmLoop.h"
#include "dp/srm/SrmTestHost.h"
#include "vocabulary/DLDCommonData.h"

namespace {

using mirror_test::Rng;

// The camera host that also writes down, in the recorder's lines, each end
// reported to the control thread ("eom") and each device start ("device").
class LoggingHost : public srm_test::SrmTestHost {
public:
    class LoggedEom : public EOMAcceptor {
    public:
        explicit LoggedEom(std::vector<std::string>& log) : log_(log) {}
        void end_of_measure() override {
            ++ends;
            log_.push_back("eom");
        }
        int ends = 0;

    private:
        std::vector<std::string>& log_;
    };

    explicit LoggingHost(bool new_signs) : new_signs_(new_signs) {}

    LoggedEom logged_eom{recorder.lines};

    EOMAcceptor& end_of_measure_acceptor() override { return logged_eom; }
    bool new_signs() const override { return new_signs_; }

private:
    bool new_signs_;
};

enum class Kind { Camera, Counter };

struct LoopCase {
    Kind kind;
    bool wide;
    bool new_signs;
    bool device_started;

    int device_type() const { return kind == Kind::Camera ? kDevTypeSRM : kDevTypeCounter1; }
    std::string name() const {
        return std::string(kind == Kind::Camera ? "camera" : "counter1") + (wide ? "_64" : "_32") +
               (new_signs ? "_new_signs" : "_old_signs") + (device_started ? "_device_started" : "_device_idle");
    }
};

template <class W>
class LoopRig {
public:
    using Word = W;

    explicit LoopRig(const LoopCase& c) : host_(c.new_signs) {
        host_.input.total_bits = sizeof(Word) * 8;
        // As the device leaves them when it opens.
        host_.shared.first_flags[0] = 0;
        host_.shared.second_flags[0] = 1;
        host_.shared.third_flags[0] = 0;
        if (c.kind == Kind::Camera) {
            loop_ = std::make_unique<dp::SrmLoop>(host_, host_);
            unit_ = sizeof(Word);
        } else {
            loop_ = std::make_unique<dp::Counter1Loop>(host_);
            // Whole 64-bit units in either width.
            unit_ = 8;
        }
    }

    void device_start() {
        host_.shared.second_flags[0] = 0;
        host_.shared.third_flags[0] = 0;
        host_.shared.flag = 1;
        host_.recorder.lines.push_back("device");
    }

    // Pieces of 1 to 41 bytes, cut anywhere; the loop runs until the
    // stream runs dry and goes on with what it carried at the next feed.
    void feed(const std::vector<Word>& words, Rng& rng) {
        if (words.empty()) return;
        const std::vector<unsigned char> bytes = loops_test::bytes_of(words);
        mirror_test::add_in_pieces(host_.stream, bytes, rng);
        given_ += bytes.size();
        loop_->run();
        // Only the measurement lines matter here; a long run of streams
        // would otherwise keep every event, frame and read.
        host_.stream.requests.clear();
        host_.stream.timeouts.clear();
        srm_test::Recorder& r = host_.recorder;
        r.weighted.clear();
        r.tdc_times.clear();
        r.frames.clear();
        r.blobs.clear();
        r.lines.erase(std::remove_if(r.lines.begin(), r.lines.end(),
                                     [](const std::string& line) { return line == "frame" || line == "blobs"; }),
                      r.lines.end());
    }

    size_t consumed() const { return given_ / unit_ * unit_ / sizeof(Word); }
    int ends() const { return host_.logged_eom.ends; }
    bool ends_at_every_end_sign() const { return false; }
    size_t words_per_read() const { return unit_ / sizeof(Word); }

    // A measurement started since the last end, or the device measuring
    // with no end reported since its start (an end sign alone then ends it).
    bool open() const {
        for (auto it = host_.recorder.lines.rbegin(); it != host_.recorder.lines.rend(); ++it) {
            if (*it == "eom") return false;
            if (*it == "start" || *it == "device") return true;
        }
        return false;
    }

private:
    LoggingHost host_;
    std::unique_ptr<dp::iProcessingLoop> loop_;
    size_t unit_ = 4;
    size_t given_ = 0;
};

std::vector<LoopCase> all_cases() {
    std::vector<LoopCase> cases;
    for (Kind kind : {Kind::Camera, Kind::Counter})
        for (bool wide : {false, true})
            for (bool new_signs : {false, true})
                for (bool started : {false, true}) cases.push_back({kind, wide, new_signs, started});
    return cases;
}

CGPX_Dummy_::StreamReading reading_of(const LoopCase& c) {
    return mirror_test::reading_for(0, c.device_type(), c.new_signs);
}

// Both loops read 32-bit units in either width: in a 64-bit stream a half
// of sign value inside a data word is a sign to them.
const mirror_test::Alphabet kAlphabet{true};

void check_streams(mirror_test::Check check, const LoopCase& c) {
    mirror_test::with_rig_of_width<LoopRig>(c, [&](const auto& make, auto) {
        mirror_test::expect_mirror_agrees(check, reading_of(c), c.device_started, make, kAlphabet);
    });
}

class SrmLoopsMirror : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SrmLoopsMirror, ends_where_the_loop_ends) { check_streams(mirror_test::Check::Ends, GetParam()); }

TEST_P(SrmLoopsMirror, closes_what_the_loop_has_open) { check_streams(mirror_test::Check::Closing, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, SrmLoopsMirror, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name(); });

// Streams worth keeping in sight, the random ones shrunk among them: whole
// words of the loop's width.
struct KnownStream {
    const char* name;
    LoopCase loop;
    std::vector<uint64_t> stream;
};

constexpr uint64_t kSign = 0xFFFFFFFFFFFFFFF0;

template <class Word>
std::vector<Word> narrowed(const std::vector<uint64_t>& words) {
    return std::vector<Word>(words.begin(), words.end());
}

std::vector<uint64_t> with_cells(std::vector<uint64_t> head, size_t count) {
    head.insert(head.end(), count, 9);
    return head;
}

std::vector<KnownStream> known_streams() {
    const uint64_t end = kSign;
    const uint64_t subdevice = kSign | 2;
    const uint64_t frame_start = kSign | 6;
    const uint64_t frame_end = kSign | 8;
    const uint64_t stat_begin = kSign | 11;
    const uint64_t start = kSign | 12;
    const uint64_t all_ones = kSign | 15;
    const LoopCase camera{Kind::Camera, false, false, false};
    const LoopCase wide_camera{Kind::Camera, true, false, false};
    const LoopCase counter{Kind::Counter, false, true, false};
    const LoopCase wide_counter{Kind::Counter, true, false, false};
    return {
        {"frame_announcing_its_adc_word", camera, {frame_start}},
        {"frame_end_announcing_its_time_stamp", camera, {start, frame_start, 5, frame_end}},
        {"statistics_block_cut_short", counter, with_cells({start, stat_begin}, 20)},
        {"wide_statistics_block_cut_short", wide_camera, with_cells({stat_begin}, 20)},
        {"subdevice_number_pending", camera, {start, subdevice}},
        // The device runs a measurement whose stream never started: an end
        // sign alone ends it, and an interrupt must send one.
        {"end_without_start_while_the_device_measures", {Kind::Camera, false, false, true}, {end}},
        {"interrupt_before_the_stream_starts", {Kind::Counter, false, false, true}, {}},
        // In 64-bit streams a first statistics entry whose low half is all
        // ones is skipped like the high half of StatBegin.
        {"wide_first_statistics_entry_of_all_ones", wide_camera, {stat_begin, all_ones}},
        // Counter1 reads the high half 0xFFFFFFFF of the 64-bit sign as the
        // subdevice number.
        {"wide_counter_subdevice_sign_then_start", wide_counter, {subdevice, start, end}},
        // A data word whose low half has a sign's value.
        {"wide_data_word_with_a_stat_begin_half", wide_camera, {0xFFFFFFFBu}},
    };
}

class SrmLoopsMirrorKnown : public ::testing::TestWithParam<KnownStream> {};

TEST_P(SrmLoopsMirrorKnown, agrees_with_the_loop) {
    const KnownStream& k = GetParam();
    mirror_test::with_rig_of_width<LoopRig>(k.loop, [&](const auto& make, auto word) {
        using Word = decltype(word);
        mirror_test::expect_stream_agrees(reading_of(k.loop), k.loop.device_started, make, narrowed<Word>(k.stream));
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, SrmLoopsMirrorKnown, ::testing::ValuesIn(known_streams()),
                         [](const ::testing::TestParamInfo<KnownStream>& info) { return info.param.name; });

} // namespace
