// Raw hits of a 2D delay line, single hit, on the simulated device: an x-y
// image alone leaves the hits' TDC events unmade, an image beside a TDC
// histogram has them made. Pipes opened and closed between measurements
// must find the same image and the same histogram either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint32_t kHistogramCells = 8192;
// Positions carry the default window's offset of 4096 on both axes.
constexpr uint32_t kWindowOffset = 4096;

// The times of a quad's hits on channels 0 to 3: x1, x2, y1, y2.
struct Quad {
    uint32_t t[4];
};

using word_text::word;

// A millisecond tick after the first quad: the hits up to the first sign
// after the start are read word by word, the later ones as a run.
std::string word_file(const std::vector<Quad>& quads) {
    std::string words = word(0xFFFFFFFC);
    for (size_t k = 0; k < quads.size(); ++k) {
        for (uint32_t c = 0; c < 4; ++c) words += word((c << 28) | quads[k].t[c]);
        if (k == 0) words += word(0xFFFFFFFA);
    }
    return words + word(0xFFFFFFF0);
}

// x = t0 - t1 and y = t2 - t3 from the window's offset on; every quad here
// has equal sums on both lines and lies in the default window.
std::vector<uint32_t> image_of(const std::vector<Quad>& quads) {
    std::vector<uint32_t> cells(size_t{kSide} * kSide);
    for (const Quad& q : quads) ++cells[size_t{q.t[2] - q.t[3]} * kSide + (q.t[0] - q.t[1])];
    return cells;
}

// Every hit in the cell of its time.
std::vector<uint32_t> histogram_of(const std::vector<Quad>& quads) {
    std::vector<uint32_t> cells(kHistogramCells);
    for (const Quad& q : quads)
        for (uint32_t t : q.t) ++cells[t];
    return cells;
}

// Quad k at x = k * 37 mod 1024 and y = k * 91 mod 1024 with x's parity,
// both lines' sums equal, around a base that moves.
std::vector<Quad> many_quads(uint32_t count) {
    std::vector<Quad> quads;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t x = k * 37 % kSide;
        const uint32_t y = ((k * 91 % kSide) & ~1u) | (x & 1u);
        const uint32_t base = 2000 + k % 5 * 500;
        const uint32_t y1 = base + (x + y) / 2;
        quads.push_back({{base + x, base, y1, y1 - y}});
    }
    return quads;
}

class QuadImageBesideTdcPipes : public ::testing::Test {
protected:
    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    int open_image() {
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1, 1, 1};
        image.roi_offset = {kWindowOffset, kWindowOffset, 0};
        image.roi_size = {kSide, kSide, UINT64_MAX};
        return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &image);
    }

    int open_histogram() {
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = kHistogramCells;
        return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
    }

    void measure() {
        const size_t before = completion.reasons().size();
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(completion.wait_for(before + 1));
    }

    std::vector<uint32_t> read_cells(int pipe, size_t count) {
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, pipe, &buffer, 10000) < 0 || buffer == nullptr) return {};
        const auto* cells = static_cast<const uint32_t*>(buffer);
        return std::vector<uint32_t>(cells, cells + count);
    }

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion{true};
    int handle = -1;
};

} // namespace

TEST_F(QuadImageBesideTdcPipes, image_and_histogram_agree_whichever_pipes_are_open) {
    struct Case {
        const char* name;
        const char* control;
        std::vector<Quad> quads;
    };
    // A: x 600, y 200; B: x 100, y 100.
    const std::vector<Quad> two = {{{1000, 400, 700, 500}}, {{2000, 1900, 1952, 1852}}};
    const Case cases[] = {
        {"two quads", "", two},
        {"two quads, data processing 2", "dpType=2\n", two},
        {"quads over several runs of events", "", many_quads(700)},
        {"quads over several runs of events, data processing 2", "dpType=2\n", many_quads(700)},
    };
    {
        const std::vector<uint32_t> image = image_of(two);
        EXPECT_EQ(image[200 * kSide + 600], 1u);
        EXPECT_EQ(image[100 * kSide + 100], 1u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.write("sim.txt", word_file(c.quads));
        handle = zk_tdc_init_inifile(
            files.ini(std::string(c.control) + "[DLD]\nSD_Format=-1\nMultiHitDepth=0\n", "2DDLD").c_str());
        ASSERT_GE(handle, 0);
        const std::vector<uint32_t> image = image_of(c.quads);
        const std::vector<uint32_t> histogram = histogram_of(c.quads);

        const int alone = open_image();
        ASSERT_GE(alone, 0);
        measure();
        EXPECT_EQ(read_cells(alone, image.size()), image) << "image alone";

        const int beside = open_histogram();
        ASSERT_GE(beside, 0);
        measure();
        EXPECT_EQ(read_cells(alone, image.size()), image) << "image beside a histogram";
        EXPECT_EQ(read_cells(beside, histogram.size()), histogram) << "histogram beside an image";

        ASSERT_EQ(zk_pipe_close2(handle, beside), 0);
        measure();
        EXPECT_EQ(read_cells(alone, image.size()), image) << "image after the histogram closed";

        ASSERT_EQ(zk_pipe_close2(handle, alone), 0);
        const int histogram_alone = open_histogram();
        ASSERT_GE(histogram_alone, 0);
        measure();
        EXPECT_EQ(read_cells(histogram_alone, histogram.size()), histogram) << "histogram alone";

        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
    }
}
