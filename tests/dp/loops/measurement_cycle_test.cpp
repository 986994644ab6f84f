/*
 * Checks how the sign handling behind a measurement loop starts and ends measurements, by feeding
 * hand-made 32-bit words to a miniature loop. Each word passes the pending queue, then the
 * statistics capture, then a switch on the sign, which drives the cycle and the idle watchdog.
 * Results are read back from the test host and from the flags in DLDCommonData. A test that needs
 * a measuring device sets these flags before the first word, since an end sign or a long idle
 * stretch is judged by them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/loops/LoopTestHost.h"
#include "dp/loops/MeasurementCycle.h"
#include "dp/loops/PendingWordQueue.h"
#include "dp/loops/StatisticsCapture.h"

namespace {

using loops_test::LoopTestHost;

// A sign has its upper 28 bits set and its code in the low four, so 0xFFFFFFF0 is the smallest
// sign and any smaller word is data.
constexpr uint32_t kEndOfMeasure = 0xFFFFFFF0u;
constexpr uint32_t kSubdeviceFollows = 0xFFFFFFF2u;
constexpr uint32_t kStatBegin = 0xFFFFFFFBu;
constexpr uint32_t kStartMeasure = 0xFFFFFFFCu;
constexpr uint32_t kNop = 0xFFFFFFFEu;

// The sign handling the pieces give a loop of 32-bit words; data words are
// only counted.
struct MiniLoop {
    explicit MiniLoop(LoopTestHost& host) : host(host), cycle(host) {}

    // The order of the three stages matters: a word that an earlier sign announced is consumed
    // first whatever it looks like, an open statistics block takes words next, and only what is
    // left is read as a sign or as data. With the switch first, a subdevice number of 0xFFFFFFF0
    // would end the measurement.
    void take(uint32_t word) {
        uint32_t tag = 0;
        if (dp::pending_step(pending, word == kSubdeviceFollows, tag) != dp::PendingStep::Free) return;
        if (capture.active()) {
            // The word after a full block is not Stored; take_word turns it into the end sign in
            // place, so it has to go on to the switch instead of returning here.
            if (capture.take_word(word, kEndOfMeasure) == dp::StatisticsCapture::Take::Stored) return;
        }
        switch (word) {
        case kStartMeasure: cycle.start(); break;
        case kStatBegin:
            // Starting here covers a stream that brought no StartMeasure; if the cycle is already
            // started, the call changes nothing.
            cycle.start();
            capture.start();
            break;
        case kEndOfMeasure:
            // end() is false when neither the stream nor the device has a measurement to end, so a
            // stray end sign neither resets the Nop count nor hands anything over.
            if (cycle.end()) {
                watchdog.reset();
                cycle.hand_over_and_report();
            }
            break;
        case kNop: watchdog.nop(host); break;
        default:
            if (word < 0xFFFFFFF0u) ++data_words;
            break;
        }
    }
    void take(const std::vector<uint32_t>& words) {
        for (uint32_t word : words) take(word);
    }

    LoopTestHost& host;
    dp::MeasurementCycle cycle;
    dp::PendingWordQueue pending;
    dp::StatisticsCapture capture;
    dp::IdleWatchdog watchdog;
    int data_words = 0;
};

// A measurement the device has started, on a device whose stream has not
// run since the device was built.
void device_started(vocabulary::DLDCommonData& common) {
    common.first_flags[0] = 0;
    common.third_flags[0] = 0;
    common.second_flags[0] = 0;
    common.flag = 1;
}

TEST(MeasurementCycle, start_and_end_tell_the_pipes_the_device_and_the_control_thread) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    device_started(common);
    MiniLoop loop(host);

    loop.take(kStartMeasure);
    EXPECT_EQ(host.lines(), std::vector<std::string>{"start"});
    EXPECT_EQ(common.first_flags[0], 1);
    EXPECT_EQ(host.event_count, 0u);
    host.event_count = 5;

    loop.take(kEndOfMeasure);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"start", "statistics 0 done2=1", "end"}));
    EXPECT_EQ(common.first_flags[0], 0);
    EXPECT_EQ(common.second_flags[0], 1);
    EXPECT_EQ(common.third_flags[0], 1);
    EXPECT_EQ(common.flag, 0);
    EXPECT_EQ(host.event_count, 0u);
    EXPECT_EQ(host.tdc_flag0_clears, 1);
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(MeasurementCycle, a_second_start_and_an_end_while_idle_change_nothing) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    MiniLoop loop(host);
    // The leading end sign meets a device that is not measuring and is ignored; 3 and 4 are data
    // on either side of the repeated start, hence the count of 2.
    loop.take({kEndOfMeasure, kStartMeasure, 3, kStartMeasure, 4, kEndOfMeasure, kEndOfMeasure});
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"start", "statistics 0 done2=1", "end"}));
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ(loop.data_words, 2);
}

// An interrupt before the stream's StartMeasure leaves only the end sign:
// it still ends the device's measurement, once, so that the control thread
// hears of it.
TEST(MeasurementCycle, an_end_without_a_start_ends_a_measurement_the_device_runs) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    device_started(common);
    MiniLoop loop(host);
    // The first end sign clears the device's flag, so the second finds nothing left to end.
    loop.take({kNop, kEndOfMeasure, kEndOfMeasure, 7});
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 0 done2=1", "end"}));
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ(common.second_flags[0], 1);
    EXPECT_EQ(common.flag, 0);
    EXPECT_FALSE(loop.cycle.started());
}

TEST(MeasurementCycle, stat_begin_without_start_measure_starts_and_a_forced_end_ends) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    MiniLoop loop(host);
    std::vector<uint32_t> stream{kStatBegin};
    // Signs among the entries are entries.
    for (uint32_t n = 0; n < 64; ++n) stream.push_back(n % 2 ? kStartMeasure : n);
    // The 64 entries fill the block, so this 65th word becomes the end although it is plain data;
    // data_words stays 0 because the switch no longer sees 0x1234.
    stream.push_back(0x1234);
    loop.take(stream);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"start", "statistics 0 done2=1", "end"}));
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_FALSE(loop.cycle.started());
    EXPECT_EQ(loop.data_words, 0);
    EXPECT_EQ(loop.capture.entries()[1], kStartMeasure);
}

TEST(MeasurementCycle, a_subdevice_number_that_looks_like_an_end_sign_is_dropped) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    MiniLoop loop(host);
    loop.take({kStartMeasure, kSubdeviceFollows, kEndOfMeasure, 9});
    EXPECT_TRUE(loop.cycle.started());
    EXPECT_EQ(host.eom.ends, 0);
    EXPECT_EQ(loop.data_words, 1);
}

void take_nops(MiniLoop& loop, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) loop.take(kNop);
}

// The device measures but the stream only idles: the watchdog ends the
// measurement at the 65,537th Nop, once.
TEST(IdleWatchdog, ends_a_measurement_the_stream_never_started_at_the_65537th_nop) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    device_started(common);
    MiniLoop loop(host);

    take_nops(loop, 65536);
    EXPECT_TRUE(host.lines().empty());
    EXPECT_EQ(host.eom.ends, 0);
    loop.take(kNop);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"statistics 0 done2=1", "end"}));
    EXPECT_EQ(host.eom.ends, 1);
    EXPECT_EQ(common.second_flags[0], 1);
    EXPECT_EQ(common.flag, 0);
    take_nops(loop, 100);
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(IdleWatchdog, leaves_a_running_stream_and_an_idle_device_alone) {
    struct Case {
        const char* name;
        bool device_measuring;
        bool stream_started;
    } cases[] = {{"stream_running", true, true}, {"device_idle", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vocabulary::DLDCommonData common;
        LoopTestHost host(common);
        if (c.device_measuring) device_started(common);
        MiniLoop loop(host);
        if (c.stream_started) loop.take(kStartMeasure);
        // 70,000 lies past the limit of 65,536, and nops() reaches the full count: it is the state
        // of the stream and the device that prevents the end, not a stopped counter.
        take_nops(loop, 70000);
        EXPECT_EQ(host.eom.ends, 0);
        EXPECT_EQ(loop.watchdog.nops(), 70000u);
    }
}

TEST(IdleWatchdog, counts_again_from_every_end) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    device_started(common);
    MiniLoop loop(host);
    loop.take(kStartMeasure);
    // 60,000 Nops before the end and 65,536 after it add up to 125,536; without the reset the
    // second measurement would be ended after 5,537 Nops.
    take_nops(loop, 60000);
    loop.take(kEndOfMeasure);
    EXPECT_EQ(loop.watchdog.nops(), 0u);
    // The next start of the device, whose stream brings no StartMeasure.
    device_started(common);
    take_nops(loop, 65536);
    EXPECT_EQ(host.eom.ends, 1);
    loop.take(kNop);
    EXPECT_EQ(host.eom.ends, 2);
}

TEST(IdleWatchdog, a_full_client_buffer_while_no_measurement_is_active_is_reported) {
    struct Case {
        const char* name;
        int index;
        bool active;
        int calls;
    } cases[] = {{"thread_0_idle", 0, false, 3}, {"thread_0_active", 0, true, 0}, {"thread_1_idle", 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vocabulary::DLDCommonData common;
        common.second_flags[static_cast<size_t>(c.index)] = 0;
        common.flag = c.active ? 1 : 0;
        LoopTestHost host(common, c.index);
        std::vector<uint32_t> memory(10);
        ASSERT_EQ(host.words.set(memory.data(), 10, host.out_format), 0);
        host.words.locked([](vocabulary::ClientWordBuffer::State& s) { s.write_index = 10; });
        ASSERT_TRUE(host.words.full());
        MiniLoop loop(host);
        take_nops(loop, 3);
        // Three Nops give three calls: the full buffer is reported again at each Nop, while thread
        // 1 stays silent.
        EXPECT_EQ(host.buffer_full_calls, c.calls);
    }
}

} // namespace
