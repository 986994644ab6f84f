// Data processing zero skips the first two data words after a StartMeasure
// when their time exceeds twice the start period: they are late words of
// the previous start. The skip is the stream's rule and stays; what these
// tests hold is that a client who asks for debug lines is told of each
// skipped word, and that the hits delivered do not change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

// Without an external start the start period in time bins is
// StartTimer / 2 x HSDiv x 216 / 2^RefClkDiv, three times that in GPX mode
// R: with the default 512, 180 and 7, 77,760 in mode I and 233,280 in R.
constexpr unsigned kPeriodI = 512 / 2 * 180 * 216 / 128;
constexpr unsigned kPeriodR = 3 * kPeriodI;
constexpr unsigned kHits = 40;
constexpr unsigned kStep = 100;

// 40 hits on channel 1 in the default TDC word (channel in the top 4 bits,
// time in the low 28), `kStep` bins apart, after one StartMeasure.
std::string words_from(unsigned first_time) {
    std::string words = "FFFFFFFC\n";
    for (unsigned k = 0; k < kHits; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X\n", (1u << 28) | (first_time + k * kStep));
        words += text;
    }
    return words + "FFFFFFF0\n";
}

// The rule, counted from the times alone: of the two words after the
// start, those above twice the start period.
unsigned late_words(unsigned first_time, unsigned period) {
    unsigned late = 0;
    for (unsigned k = 0; k < 2; ++k)
        if (first_time + k * kStep > 2 * period) ++late;
    return late;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One measurement of `words` at the log level given; the child writes what
// the histogram and the raw event stream received after the library's own
// lines.
std::string measure_in_child(const std::string& words, const char* gpx_mode, const char* level) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", words);
    const std::string ini = files.ini(std::string("Log1Level=") + level + "\n[TDC]\nGPX_Mode=" + gpx_mode + "\n");
    return stderr_of_child([&] {
        const int handle = zk_tdc_init_inifile(ini.c_str());
        if (handle < 0) {
            std::fprintf(stderr, "init=%d\n", handle);
            return;
        }
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1024;
        histo.size = 1024;
        const int histogram = zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
        const int stream = zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr);
        CompletionRecorder completion;
        zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback);
        // Far longer than the wait: the end sign ends the measurement.
        if (histogram < 0 || stream != 0 || zk_tdc_start_measure2(handle, 600000) != 0 || !completion.wait_for(1)) {
            std::fprintf(stderr, "setup failed\n");
            zk_tdc_deinit2(handle);
            return;
        }
        uint64_t histogram_total = 0;
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, histogram, &buffer, 10000) >= 0 && buffer != nullptr) {
            const auto* cells = static_cast<const uint32_t*>(buffer);
            for (uint32_t k = 0; k < histo.size; ++k) histogram_total += cells[k];
        }
        std::vector<uint32_t> raw(4096);
        const int bytes = zk_tdc_pipe_read2(handle, raw.data(), raw.size() * 4, 10000);
        unsigned stream_hits = 0;
        for (int k = 0; k < bytes / 4; ++k)
            if (raw[static_cast<size_t>(k)] < 0xFFFFFFF0u) ++stream_hits; // not a marker
        std::fprintf(stderr, "histogram=%llu stream=%u\n", static_cast<unsigned long long>(histogram_total),
                     stream_hits);
        zk_tdc_pipe_close2(handle);
        zk_tdc_deinit2(handle);
    });
}

const char* const kSkipLine = "late word after a start skipped";

struct Case {
    const char* name;
    const char* gpx_mode;
    unsigned period;
    unsigned first_time;
};

const std::vector<Case> kCases{
    {"far below the limit", "I", kPeriodI, 1000},
    {"well below the limit", "I", kPeriodI, 101000},
    {"just below the limit", "I", kPeriodI, 150000},
    {"the first word exactly at twice the period", "I", kPeriodI, 2 * kPeriodI},
    {"both words above the limit", "I", kPeriodI, 200000},
    {"the same words under the longer period of mode R", "R", kPeriodR, 200000},
    {"both words above the limit of mode R", "R", kPeriodR, 500000},
};

} // namespace

TEST(LateWordsAfterAStart, each_skipped_word_is_logged_at_debug_level_and_the_delivered_hits_stay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const unsigned late = late_words(c.first_time, c.period);
        const std::string out = measure_in_child(words_from(c.first_time), c.gpx_mode, "DEBUG1");
        char expected[64];
        std::snprintf(expected, sizeof expected, "histogram=%u stream=%u\n", kHits - late, kHits - late);
        EXPECT_NE(out.find(expected), std::string::npos) << out;
        EXPECT_EQ(occurrences(out, kSkipLine), late) << out;
        if (late > 0) {
            // The line names the word and the limit it exceeded.
            char word[16];
            std::snprintf(word, sizeof word, "%08X", (1u << 28) | (c.first_time + (2 - late) * kStep));
            EXPECT_NE(out.find(std::string("(D1): ") + kSkipLine + ": " + word), std::string::npos) << out;
            EXPECT_NE(out.find("twice the start period (" + std::to_string(2 * c.period) + ")"), std::string::npos)
                << out;
        }
    }
}

TEST(LateWordsAfterAStart, below_the_debug_levels_the_skip_writes_nothing) {
    const std::string out = measure_in_child(words_from(200000), "I", "INFO");
    EXPECT_NE(out.find("histogram=38 stream=38\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(kSkipLine), std::string::npos) << out;
}
