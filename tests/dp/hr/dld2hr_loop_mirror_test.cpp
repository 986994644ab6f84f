// The 2DDLDHR loops against the simulated device's copy of their reading
// (ProcessingMirror), over seeded random streams: the same ends, closing
// words that end exactly what the loop has open, and the stream back in
// step after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HrTestHost.h"
#include "device/DeviceParams.h"
#include "device/sim/MirrorStreams.h"
#include "vocabulary/DLDCommonData.h"

namespace {

using mirror_test::Rng;

// The 2DDLDHR host that also writes down, in the pipes' lines, each end
// reported to the control thread ("eom") and each device start ("device").
class LoggingHost : public hr_test::HrTestHost {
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

    LoggingHost(DLDCommonData& shared, bool new_signs) : HrTestHost(shared), new_signs_(new_signs) {}

    LoggedEom logged_eom{pipes.lines};

    EOMAcceptor& end_of_measure_acceptor() override { return logged_eom; }
    bool new_signs() const override { return new_signs_; }

private:
    bool new_signs_;
};

struct HrCase {
    bool wide;
    bool new_signs;
    bool device_started;

    std::string name() const {
        return std::string(wide ? "hr_64" : "hr_32") + (new_signs ? "_new_signs" : "_old_signs") +
               (device_started ? "_device_started" : "_device_idle");
    }
};

template <class W>
class HrRig {
public:
    using Word = W;

    explicit HrRig(const HrCase& c) : host_(common_, c.new_signs) {
        // Time lowest, an 8-bit start counter above it, the channel on top.
        zk_tdc_format f{};
        f.total_bits = sizeof(Word) * 8;
        f.time_data_length = 20;
        f.start_counter_offset = 20;
        f.start_counter_length = 8;
        f.channel_offset = 28;
        f.channel_length = 4;
        host_.input = f;
        // As the device leaves them when it opens.
        common_.first_flags[0] = 0;
        common_.second_flags[0] = 1;
        common_.third_flags[0] = 0;
        loop_ = dp::make_2ddldhr_loop(host_, host_, sizeof(Word) == 8);
    }

    void device_start() {
        common_.second_flags[0] = 0;
        common_.third_flags[0] = 0;
        common_.flag = 1;
        host_.pipes.lines.push_back("device");
    }

    // Pieces of 1 to 41 bytes, cut anywhere; the loop runs until the
    // stream runs dry and goes on with what it carried at the next feed.
    void feed(const std::vector<Word>& words, Rng& rng) {
        if (words.empty()) return;
        const std::vector<unsigned char> bytes = loops_test::bytes_of(words);
        mirror_test::add_in_pieces(host_.stream, bytes, rng);
        consumed_ += words.size();
        loop_->run();
        // Only the measurement lines matter here; a long run of streams
        // would otherwise keep every event and read.
        host_.stream.requests.clear();
        host_.stream.timeouts.clear();
        hr_test::RecordingPipes& p = host_.pipes;
        p.tdc.clear();
        p.dld.clear();
        p.statistics.clear();
        p.lines.erase(std::remove_if(p.lines.begin(), p.lines.end(),
                                     [](const std::string& line) { return line == "tdc" || line == "dld"; }),
                      p.lines.end());
    }

    size_t consumed() const { return consumed_; }
    int ends() const { return host_.logged_eom.ends; }
    bool ends_at_every_end_sign() const { return false; }
    size_t words_per_read() const { return 1; }

    // A measurement started since the last end, or the device measuring
    // with no end reported since its start (an end sign alone then ends it).
    bool open() const {
        for (auto it = host_.pipes.lines.rbegin(); it != host_.pipes.lines.rend(); ++it) {
            if (*it == "eom") return false;
            if (*it == "start" || *it == "device") return true;
        }
        return false;
    }

private:
    DLDCommonData common_;
    LoggingHost host_;
    std::unique_ptr<dp::iProcessingLoop> loop_;
    size_t consumed_ = 0;
};

std::vector<HrCase> all_cases() {
    std::vector<HrCase> cases;
    for (bool wide : {false, true})
        for (bool new_signs : {false, true})
            for (bool started : {false, true}) cases.push_back({wide, new_signs, started});
    return cases;
}

CGPX_Dummy_::StreamReading reading_of(const HrCase& c) {
    return mirror_test::reading_for(0, kDevType2DDLDHR, c.new_signs);
}

// The loops read whole words: halves of sign value inside a 64-bit data
// word are data.
const mirror_test::Alphabet kAlphabet{true};

void check_streams(mirror_test::Check check, const HrCase& c) {
    mirror_test::with_rig_of_width<HrRig>(c, [&](const auto& make, auto) {
        mirror_test::expect_mirror_agrees(check, reading_of(c), c.device_started, make, kAlphabet);
    });
}

class Dld2HRLoopMirror : public ::testing::TestWithParam<HrCase> {};

TEST_P(Dld2HRLoopMirror, ends_where_the_loop_ends) { check_streams(mirror_test::Check::Ends, GetParam()); }

TEST_P(Dld2HRLoopMirror, closes_what_the_loop_has_open) { check_streams(mirror_test::Check::Closing, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, Dld2HRLoopMirror, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<HrCase>& info) { return info.param.name(); });

// Streams worth keeping in sight, the random ones shrunk among them: whole
// words of the loop's width.
struct KnownStream {
    const char* name;
    HrCase loop;
    std::vector<uint64_t> stream;
};

constexpr uint64_t kSign = 0xFFFFFFFFFFFFFFF0;

std::vector<uint64_t> with_cells(std::vector<uint64_t> head, size_t count) {
    head.insert(head.end(), count, kSign);
    return head;
}

std::vector<KnownStream> known_streams() {
    const uint64_t end = kSign;
    const uint64_t subdevice = kSign | 2;
    const uint64_t stat_begin = kSign | 11;
    const uint64_t start = kSign | 12;
    return {
        // 64-bit words carry two statistics entries each.
        {"wide_statistics_block_of_end_signs_cut_short", {true, false, false}, with_cells({start, stat_begin}, 31)},
        {"statistics_block_of_end_signs_cut_short", {false, false, false}, with_cells({start, stat_begin}, 63)},
        {"subdevice_number_pending", {false, true, false}, {start, subdevice}},
        // The device runs a measurement whose stream never started: an end
        // sign alone ends it, and an interrupt must send one.
        {"end_without_start_while_the_device_measures", {false, false, true}, {end}},
        {"interrupt_before_the_stream_starts", {true, false, true}, {}},
    };
}

class Dld2HRLoopMirrorKnown : public ::testing::TestWithParam<KnownStream> {};

TEST_P(Dld2HRLoopMirrorKnown, agrees_with_the_loop) {
    const KnownStream& k = GetParam();
    mirror_test::with_rig_of_width<HrRig>(k.loop, [&](const auto& make, auto word) {
        using Word = decltype(word);
        mirror_test::expect_stream_agrees(reading_of(k.loop), k.loop.device_started, make,
                                          std::vector<Word>(k.stream.begin(), k.stream.end()));
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, Dld2HRLoopMirrorKnown, ::testing::ValuesIn(known_streams()),
                         [](const ::testing::TestParamInfo<KnownStream>& info) { return info.param.name; });

} // namespace
