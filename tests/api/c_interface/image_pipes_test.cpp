// Image pipes and the intensity calibration through the C interface on the
// simulated device.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "support/TiffFixture.h"
#include "zkTDC1.h"

namespace {

// One expected outcome of opening a pipe, computed by the loops below from the type and depth
// rather than listed by hand.
struct Opened {
    int type;
    int depth;
    bool accepted; // else -7
};

} // namespace

// Works out the expected result for each pair of type and depth first, then opens them one after
// the other on a single device. An accepted pipe is closed before the next case, so no case runs
// beside a pipe left by an earlier one.
TEST(ImagePipesThroughTheInterface, every_type_opens_with_the_depths_it_accepts) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    const int h = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(h, 0);
    std::vector<Opened> cases;
    for (int type : {ZK_PIPE_DLD_IMAGE_XY, ZK_PIPE_DLD_IMAGE_XT, ZK_PIPE_DLD_IMAGE_YT, ZK_PIPE_DLD_IMAGE_3D,
                     ZK_PIPE_DLD_SUM_HISTO, ZK_PIPE_DLD_IMAGE_XY_EXT})
        for (int depth = ZK_DEPTH_U8; depth <= ZK_DEPTH_F64; ++depth) {
            // The four image types take both floating-point depths; the sum histogram and the
            // extended XY image take integers only. So type ZK_PIPE_DLD_IMAGE_XT with ZK_DEPTH_F32
            // is expected to open, and ZK_PIPE_DLD_SUM_HISTO with the same depth gives -7.
            const bool real = depth == ZK_DEPTH_F32 || depth == ZK_DEPTH_F64;
            cases.push_back({type, depth,
                             !(real && (type == ZK_PIPE_DLD_SUM_HISTO || type == ZK_PIPE_DLD_IMAGE_XY_EXT))});
        }
    zk_pipe_image_source_t source{};
    source.source = ZK_IMAGE_SOURCE_BOTH;
    for (const Opened& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.depth));
        // The same record is handed over untyped for all six types, which works only as long as
        // the plain image and sum histogram parameters match the beginning of this larger one.
        zk_pipe_dld_image_xy_ext_params_t record{};
        record.image.depth = c.depth;
        record.image.channel = -1;
        record.image.binning = {1, 1, 1};
        record.image.roi_size = {16, 16, 16};
        record.source = &source;
        const int id = zk_pipe_open2(h, c.type, &record);
        if (c.accepted) {
            ASSERT_GE(id, 0);
            void* buffer = nullptr;
            EXPECT_EQ(zk_pipe_read2(h, id, &buffer, 0), -17); // nothing measured yet
            EXPECT_EQ(zk_pipe_close2(h, id), 0);
        } else {
            EXPECT_EQ(id, -7);
        }
    }
    // An image source block of another version is refused without a pipe.
    zk_pipe_image_source_t later{};
    later.version = 1;
    zk_pipe_dld_image_xy_ext_params_t ext{};
    ext.image.binning = {1, 1, 1};
    ext.image.roi_size = {4, 4, 4};
    ext.source = &later;
    EXPECT_EQ(zk_pipe_open2(h, ZK_PIPE_DLD_IMAGE_XY_EXT, &ext), -9000);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

TEST(IntensityCalibrationThroughTheInterface, without_cal_i_tif_there_is_none) {
    // The calibration image is looked up in the working directory, so an empty one has to be in
    // place before the init.
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    const int h = zk_tdc_init_inifile(files.ini().c_str());
    ASSERT_GE(h, 0);
    float values[4];
    size_t total = 0;
    int width = 0;
    EXPECT_EQ(zk_tdc_get_intens_cal_f(h, values, sizeof values, &total, &width), -110);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// Without normalising, a factor is the reciprocal of its pixel, and a pixel of 0 gets 1 instead of
// a division by zero: 2, 4, 0 give 0.5, 0.25, 1. With CalIntensNormalize the uniform image of 4
// gives 4 / 4 = 1 everywhere, where the plain reciprocal would be 0.25.
TEST(IntensityCalibrationThroughTheInterface, gives_the_factors_of_the_calibration_image) {
    struct Case {
        const char* name;
        std::string extra_ini;
        std::vector<double> pixels; // 3 x 2
        std::vector<float> factors;
    };
    const Case cases[] = {
        {"float file, not normalised", "", {2, 4, 0, 0.5, 1, 8}, {0.5f, 0.25f, 1.0f, 2.0f, 1.0f, 0.125f}},
        {"float file normalised to its level",
         "[DLD]\nCalIntensNormalize=1\n",
         {4, 4, 4, 4, 4, 4},
         {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCurrentDirectory scratch;
        // Has to exist before the init, which is when the device reads its calibration.
        write_tiff("cal_i.tif", 3, 2, c.pixels, SAMPLEFORMAT_IEEEFP, 32);
        SimulatedDeviceFiles files;
        const int h = zk_tdc_init_inifile(files.ini(c.extra_ini).c_str());
        ASSERT_GE(h, 0);
        // No expected factor is negative, so a cell the call leaves unwritten shows up as -1.
        std::vector<float> values(6, -1.0f);
        size_t total = 0;
        int width = 0;
        // Sizes are in bytes, both the room passed in and the total returned: 6 floats are 24
        // bytes, and with a width of 3 that means 2 rows.
        EXPECT_EQ(zk_tdc_get_intens_cal_f(h, values.data(), values.size() * sizeof(float), &total, &width), 0);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(total, 6 * sizeof(float));
        for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(values[i], c.factors[i]) << i;
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

TEST(IntensityCalibrationThroughTheInterface, a_bad_calibration_file_gives_none_and_no_crash) {
    const auto two_samples = [] { write_tiff("cal_i.tif", 2, 2, {1, 2, 3, 4}, SAMPLEFORMAT_UINT, 16, 2); };
    const auto signed_samples = [] { write_tiff("cal_i.tif", 2, 2, {1, 2, 3, 4}, SAMPLEFORMAT_INT, 32); };
    const auto garbage = [] { std::ofstream("cal_i.tif") << "MM\0*not a tiff at all"; };
    // The pixels alone take 32 * 32 * 4 = 4096 bytes, so the 300 bytes kept cannot hold the image.
    // The file is read whole and closed before it is truncated and rewritten.
    const auto cut = [] {
        write_tiff("cal_i.tif", 32, 32, std::vector<double>(32 * 32, 5), SAMPLEFORMAT_IEEEFP, 32);
        std::ifstream in("cal_i.tif", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::ofstream("cal_i.tif", std::ios::binary | std::ios::trunc) << bytes.substr(0, 300);
    };
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // list would hold four different types and not compile.
    for (const auto& make : {+two_samples, +signed_samples, +garbage, +cut}) {
        ScratchCurrentDirectory scratch;
        make();
        SimulatedDeviceFiles files;
        const int h = zk_tdc_init_inifile(files.ini().c_str());
        ASSERT_GE(h, 0);
        float values[4];
        // With both out pointers null, the code has to come back without a total or width being
        // stored.
        EXPECT_EQ(zk_tdc_get_intens_cal_f(h, values, sizeof values, nullptr, nullptr), -110);
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

// A 1D delay-line device with control:DebugLevel above 0 hands each
// channel's statistics value to the sum histogram as a time weight at 2000
// plus the channel's logical number. A channel file that maps channels 0, 1
// and 2 to 2^32 - 2008, 2^32 - 2003 and 2^32 - 2016 puts their weights at
// the times -8, -3 and -16 (as signed 32-bit values). A binning of 4 shifts
// them with their sign to -2, -1 and -4, and the offset 2^64 - 4 moves those
// to the cells 2, 3 and 0.
TEST(SumHistogramThroughTheInterface, negative_time_weights_are_binned_with_their_sign) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("channels.txt", "4294965288 4294965293 4294965280\n");
    // The statistics block: the values 1000, 1001, ... of channels 0, 1, ...
    std::string words = "FFFFFFFC\nFFFFFFFB\n";
    // Values are written in hexadecimal, one word a line: channel 0 sends 1000 as 000003E8.
    for (unsigned k = 0; k < 64; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X\n", 1000 + k);
        words += text;
    }
    files.write("sim.txt", words + "FFFFFFF0\n");
    // The extra text starts inside [control], so DebugLevel has to stand before the [TDC] header.
    const int h = zk_tdc_init_inifile(
        files.ini("DebugLevel=1\n[TDC]\nchannelfile=" + files.path("channels.txt") + "\n", "1DDLD").c_str());
    ASSERT_GE(h, 0);

    zk_pipe_dld_sum_histo_params_t record{};
    record.depth = ZK_DEPTH_U32;
    record.channel = -1;
    record.binning = {1, 1, 4};
    // This is 2^64 - 4, which acts as -4 in wrapping arithmetic: time -8 is binned to -2, and -2 -
    // (-4) is cell 2. Were the times shifted as unsigned values, -8 would become 1073741822 and
    // miss the four cells.
    record.roi_offset = {0, 0, UINT64_MAX - 3};
    record.roi_size = {1, 1, 4};
    const int id = zk_pipe_open2(h, ZK_PIPE_DLD_SUM_HISTO, &record);
    ASSERT_GE(id, 0);
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));

    void* buffer = nullptr;
    ASSERT_EQ(zk_pipe_read2(h, id, &buffer, 10000), 0);
    ASSERT_NE(buffer, nullptr);
    const auto* cells = static_cast<const uint32_t*>(buffer);
    // Channel 2 lands in cell 0, channel 0 in cell 2 and channel 1 in cell 3. Time -3 also tells a
    // shift from a division: the shift gives -1, while a division rounding towards zero would give
    // 0, outside the region.
    EXPECT_EQ(std::vector<uint32_t>(cells, cells + 4), (std::vector<uint32_t>{1002, 0, 1000, 1001}));
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}
