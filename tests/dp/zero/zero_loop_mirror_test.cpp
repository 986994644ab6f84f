// Data processing zero and 2 against the simulated device's copy of their
// reading (ProcessingMirror), over seeded random streams: the same ends,
// closing words that end exactly what the loop has open, and the stream
// back in step after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Signs.h"
#include "ZeroTestHost.h"
#include "device/DeviceParams.h"
#include "device/sim/MirrorStreams.h"
#include "dp/zero/ZeroLoop.h"
#include "support/CapturedStdout.h"

using namespace zero_test;

namespace {

using mirror_test::Rng;

// Everything the flow reports, in order: "start" and "end" to the pipes,
// "eom" to the control thread, "broken" RAM blocks and "device" starts.
class LoggingZeroHost : public ZeroTestHost {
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

    LoggedEom logged_eom{out.ops};

    EOMAcceptor& end_of_measure_acceptor() override { return logged_eom; }
    void report_broken_ram_block() override {
        ZeroTestHost::report_broken_ram_block();
        out.ops.push_back("broken");
    }
};

struct ZeroCase {
    bool two;
    bool wide;
    bool new_signs;
    uint32_t mask;
    bool tdc_path;
    bool device_started;
    bool flim = false;

    int device_type() const {
        if (flim) return kDevTypeFLIM;
        return two || !tdc_path ? kDevType2DDLD : kDevTypeTDC;
    }

    std::string name() const {
        return std::string(two ? "two" : "zero") + (wide ? "_64" : "_32") +
               (new_signs ? "_new_signs" : "_old_signs") + "_mask" + std::to_string(mask) +
               (flim       ? "_flim"
                : tdc_path ? "_tdc"
                           : "_delay_line") +
               (device_started ? "_device_started" : "_device_idle");
    }
};

template <class W, dp::ZeroVariant V>
class ZeroRig {
public:
    using Word = W;

    explicit ZeroRig(const ZeroCase& c) {
        host_.settings.device_type = c.device_type();
        host_.settings.new_signs = c.new_signs;
        host_.settings.expected_subdevices = c.mask;
        if (!c.tdc_path) use_delay_line_words(host_, sizeof(Word) * 8);
        // As the device leaves them when it opens: no stream running, the
        // last end reported, no measurement active.
        host_.shared.first_flags[0] = 0;
        host_.shared.second_flags[0] = 1;
        host_.shared.third_flags[0] = 0;
        loop_ = std::make_unique<dp::ZeroLoop<Word, V>>(host_);
    }

    void device_start() {
        host_.shared.second_flags[0] = 0;
        host_.shared.third_flags[0] = 0;
        host_.shared.flag = 1;
        host_.out.ops.push_back("device");
    }

    // Decoded block by block, in blocks of 1 to 17 words or all at once.
    void feed(const std::vector<Word>& words, Rng& rng) {
        for (size_t at = 0; at < words.size();) {
            const size_t n = mirror_test::chance(rng, 20)
                                 ? words.size() - at
                                 : std::min(words.size() - at, 1 + mirror_test::below(rng, 17));
            std::vector<Word> block(words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + n));
            loop_->decode(reinterpret_cast<unsigned char*>(block.data()), block.size());
            at += n;
            consumed_ += n;
        }
        // Only the operations matter here; a long run of streams would
        // otherwise keep every event.
        host_.out.sequence.clear();
        host_.out.tdc.clear();
        host_.out.dld.clear();
        host_.out.weighted.clear();
        host_.out.time_weights.clear();
    }

    size_t consumed() const { return consumed_; }
    int ends() const { return host_.logged_eom.ends; }
    size_t words_per_read() const { return 1; }
    bool ends_at_every_end_sign() const { return false; }

    // A subdevice started since the last end, or the device measuring with
    // no end reported since its start (an end sign alone then ends it).
    bool open() const {
        const std::vector<std::string>& log = host_.out.ops;
        const long started = last_of(log, {"start"});
        const long ended = last_of(log, {"eom"});
        return started > ended || last_of(log, {"device"}) > last_of(log, {"eom", "broken"});
    }

private:
    static long last_of(const std::vector<std::string>& log, const std::vector<std::string>& what) {
        for (long i = static_cast<long>(log.size()) - 1; i >= 0; --i)
            for (const std::string& w : what)
                if (log[static_cast<size_t>(i)] == w) return i;
        return -1;
    }

    LoggingZeroHost host_;
    std::unique_ptr<dp::ZeroLoop<Word, V>> loop_;
    size_t consumed_ = 0;
};

std::vector<ZeroCase> all_cases() {
    std::vector<ZeroCase> cases;
    for (bool two : {false, true})
        for (bool wide : {false, true})
            for (bool new_signs : {false, true})
                for (uint32_t mask : {1u, 3u})
                    for (bool tdc_path : {true, false})
                        for (bool started : {false, true})
                            cases.push_back({two, wide, new_signs, mask, tdc_path, started});
    // A FLIM device takes RamBegin and DummyNop as scan marks.
    for (bool wide : {false, true})
        for (bool new_signs : {false, true})
            for (bool started : {false, true}) cases.push_back({false, wide, new_signs, 1, true, started, true});
    return cases;
}

CGPX_Dummy_::StreamReading reading_of(const ZeroCase& c) {
    return mirror_test::reading_for(c.two ? 2 : 0, c.device_type(), c.new_signs, static_cast<int>(c.mask),
                                    c.tdc_path);
}

// Calls `body` with the rig maker of the case's loop.
template <class Body>
void with_rig(const ZeroCase& c, const Body& body) {
    const auto maker = [&c](auto* type) {
        using Rig = std::remove_pointer_t<decltype(type)>;
        return [&c] { return std::make_unique<Rig>(c); };
    };
    if (c.two) {
        if (c.wide)
            body(maker(static_cast<ZeroRig<uint64_t, dp::ZeroVariant::Two>*>(nullptr)));
        else
            body(maker(static_cast<ZeroRig<uint32_t, dp::ZeroVariant::Two>*>(nullptr)));
    } else {
        if (c.wide)
            body(maker(static_cast<ZeroRig<uint64_t, dp::ZeroVariant::Zero>*>(nullptr)));
        else
            body(maker(static_cast<ZeroRig<uint32_t, dp::ZeroVariant::Zero>*>(nullptr)));
    }
}

// The loops read whole words: halves of sign value inside a 64-bit data
// word are data.
const mirror_test::Alphabet kAlphabet{true};

void check_streams(mirror_test::Check check, const ZeroCase& c) {
    std::vector<std::string> failures;
    {
        // The loop tells of each bad acquisition on standard output.
        const CapturedStdout quiet;
        with_rig(c, [&](const auto& make) {
            failures = mirror_test::mirror_disagreements(check, reading_of(c), c.device_started, make, kAlphabet);
        });
    }
    mirror_test::expect_none(failures);
}

class ZeroLoopMirror : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroLoopMirror, ends_where_the_loop_ends) { check_streams(mirror_test::Check::Ends, GetParam()); }

TEST_P(ZeroLoopMirror, closes_what_the_loop_has_open) { check_streams(mirror_test::Check::Closing, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, ZeroLoopMirror, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ZeroCase>& info) { return info.param.name(); });

// Streams worth keeping in sight, the random ones shrunk among them.
struct KnownStream {
    const char* name;
    ZeroCase loop;
    std::vector<uint32_t> stream; // 32-bit signs; widened for 64-bit loops
};

std::vector<uint32_t> cells(size_t count) { return std::vector<uint32_t>(count, 7); }

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const std::vector<uint32_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<KnownStream> known_streams() {
    const ZeroCase mask3{false, false, true, 3, true, true};
    const ZeroCase mask1{false, false, false, 1, true, true};
    return {
        // The first measurement of the start has ended: an end sign of a
        // subdevice that has not started changes nothing now, so ending
        // subdevice 1 cannot complete the second measurement.
        {"second_measurement_interrupted_before_its_second_subdevice_starts",
         mask3,
         {kSubdevice, 0, kStart, kSubdevice, 1, kStart, kSubdevice, 0, kEndOfMeasure, kSubdevice, 1, kEndOfMeasure,
          kSubdevice, 0, kStart}},
        {"subdevice_outside_the_mask_started_after_the_first_end", mask1, {kEnd, kSubdevice, 1, kStart}},
        {"data_processing_2_interrupted_before_its_second_subdevice_starts",
         {true, true, false, 3, false, false},
         {kStart}},
        {"statistics_block_cut_short", mask3, joined({{kSubdevice, 1, kStart, kStatBegin}, cells(20)})},
        {"ram_block_after_statistics_on_the_delay_line_path",
         {false, false, false, 1, false, true},
         joined({{kStart, kStatBegin}, cells(64), {kRamBegin}, cells(100)})},
        {"ram_block_broken_by_a_start", mask1, joined({{kStart, kRamBegin}, cells(2048), {kStart}})},
        {"bad_acquisition_of_the_second_subdevice",
         {false, true, true, 3, true, true},
         {kSubdevice, 0, kStart, kSubdevice, 1, kStart, kDummyNop}},
        {"subdevice_number_pending", mask3, {kSubdevice, 0, kStart, kSubdevice}},
    };
}

class ZeroLoopMirrorKnown : public ::testing::TestWithParam<KnownStream> {};

TEST_P(ZeroLoopMirrorKnown, agrees_with_the_loop) {
    const KnownStream& k = GetParam();
    std::vector<std::string> failures;
    {
        const CapturedStdout quiet;
        with_rig(k.loop, [&](const auto& make) {
            using Word = typename std::decay_t<decltype(make())>::element_type::Word;
            failures = mirror_test::stream_disagreements(reading_of(k.loop), k.loop.device_started, make,
                                                         mirror_test::widened<Word>(k.stream));
        });
    }
    mirror_test::expect_none(failures);
}

INSTANTIATE_TEST_SUITE_P(Streams, ZeroLoopMirrorKnown, ::testing::ValuesIn(known_streams()),
                         [](const ::testing::TestParamInfo<KnownStream>& info) { return info.param.name; });

} // namespace
