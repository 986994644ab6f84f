/*
 * Exercises the camera side of the facade against fake parts, first with no sensor attached and
 * then with one. The sensorless tests open the facade themselves, while CameraFacadeTest attaches
 * parts.sensor before opening. A test calls the facade and checks the outcome in two places: the
 * returned code, or the code and text pair that error_of yields for a thrown error, and the fakes.
 * The logs parts.sensor.calls and parts.blob_config.calls show what was handed on and in which
 * order, so an empty log proves that a call was refused before it had an effect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FakeDevice.h"

namespace {

// Builds the expected error text for one bracketed number, so message(774) starts with
// "DeviceDescriptor[774]: ". The string is static so that the returned pointer outlives the call;
// the next call overwrites it, so compare or copy the result first.
const char* message(int line) {
    static std::string text;
    text = "DeviceDescriptor[" + std::to_string(line) + "]: Cmos params are not supported in given configuration\n";
    return text.c_str();
}

} // namespace

TEST_F(FacadeTest, camera_calls_without_a_sensor_are_not_supported) {
    open();
    int i = 0;
    double d = 0;
    char buffer[8];
    size_t length = sizeof buffer;
    zk_CmosSmootherParameters cmos{};
    zk_BlobParameters blob{};
    // The number is part of the error text the facade must produce. Pairing it with the call
    // proves that the error came from that very operation, although the wording is the same for
    // the whole table.
    struct Case {
        int line;
        std::function<void()> call;
    };
    const Case cases[] = {
        {774, [&] { facade->cam_set_roi(0, 1, 0, 1); }},
        {786, [&] { facade->cam_get_roi(&i, &i, &i, &i); }},
        {801, [&] { facade->cam_get_supported_features(&i); }},
        {812, [&] { facade->cam_set_exposure(1, 1); }},
        {830, [&] { facade->cam_get_maxsize(&i, &i); }},
        {847, [&] { facade->cam_get_temperatures(&d, &d); }},
        {863, [&] { facade->cam_set_fanspeed(1); }},
        {892, [&] { facade->cam_set_parameter("a", "b"); }},
        {904, [&] { facade->cam_get_parameter("a", buffer, &length); }},
        {550, [&] { facade->get_cmos_and_smoother_params(&cmos); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto error = error_of(c.call);
        EXPECT_EQ(error.first, -9001);
        EXPECT_EQ(error.second, message(c.line));
    }
    // These three texts differ from the table's wording, so they are compared one by one, and here
    // the text alone is checked.
    EXPECT_EQ(error_of([&] { facade->set_cmos_and_smoother_params(cmos); }).second,
              "DeviceDescriptor[511]: Not supported in given configuration\n");
    EXPECT_EQ(error_of([&] { facade->set_blob_parameters(blob); }).second,
              "DeviceDescriptor[537]: Blob params are not supported in given configuration\n");
    EXPECT_EQ(error_of([&] { facade->get_blob_parameters(&blob); }).second,
              "DeviceDescriptor[562]: Blob params are not supported in given configuration\n");
    // The setters above must fail before they hand anything to the blob configuration.
    EXPECT_TRUE(parts.blob_config.calls.empty());
}

TEST_F(FacadeTest, camera_property_bits_answer_without_a_sensor_and_after_a_loss) {
    parts.camera_bits.bit16 = true;
    parts.camera_bits.bit18 = true;
    parts.camera_bits.bit19 = true;
    open();
    parts.lose_connection();
    int flag = 0;
    // Starting at -1 separates a written 0 from an output left alone: bits[1] has to change from
    // -1 to 0. These queries must still return 0 after the loss, unlike the calls in the test
    // above.
    int bits[3] = {-1, -1, -1};
    EXPECT_EQ(facade->cam_get_properties(&flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(facade->cam_get_properties(&bits[0], &bits[1], &bits[2]), 0);
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(bits[2], 1);
    // Both overloads accept null for every output and still report success.
    EXPECT_EQ(facade->cam_get_properties(nullptr), 0);
    EXPECT_EQ(facade->cam_get_properties(nullptr, nullptr, nullptr), 0);
}

// Fixture for a facade with a camera. The sensor pointer is set before open(), so the facade is
// built with the sensor already in place; a test that needs other configuration keys can call
// open() again.
class CameraFacadeTest : public FacadeTest {
protected:
    void SetUp() override {
        parts.dld.cmos = &parts.sensor;
        open();
    }
};

TEST_F(CameraFacadeTest, the_sensor_is_gone_after_a_lost_connection) {
    parts.lose_connection();
    int features = 0;
    // parts.dld.cmos is still set here, yet the code is the one for a device without a sensor. The
    // loss alone makes the difference.
    EXPECT_EQ(error_of([&] { facade->cam_get_supported_features(&features); }).first, -9001);
}

TEST_F(CameraFacadeTest, missing_outputs_give_bad_arguments) {
    int a = 0;
    // One null among the four region outputs is enough for a refusal, even though the other three
    // are valid.
    EXPECT_EQ(facade->cam_get_roi(&a, &a, nullptr, &a), -51);
    EXPECT_EQ(facade->cam_get_supported_features(nullptr), -51);
    // Here the length pointer is null as well. A null buffer together with a valid length is a
    // size query instead and succeeds, as the buffer size test shows.
    EXPECT_EQ(facade->cam_get_parameter("ShutterMode", nullptr, nullptr), -51);
    EXPECT_EQ(facade->get_cmos_and_smoother_params(nullptr), -51);
    EXPECT_EQ(facade->get_blob_parameters(nullptr), -51);

    // Outputs that may be left out are.
    EXPECT_EQ(facade->cam_get_maxsize(nullptr, &a), 0);
    EXPECT_EQ(a, 1200);
    EXPECT_EQ(facade->cam_get_temperatures(nullptr, nullptr), 0);
}

TEST_F(CameraFacadeTest, queries_fill_their_outputs) {
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    EXPECT_EQ(facade->cam_get_roi(&xmin, &xmax, &ymin, &ymax), 0);
    EXPECT_EQ(ymax, 4);
    int features = 0;
    EXPECT_EQ(facade->cam_get_supported_features(&features), 0);
    EXPECT_EQ(features, 5);
    double t1 = 0, t2 = 0;
    EXPECT_EQ(facade->cam_get_temperatures(&t1, &t2), 0);
    EXPECT_DOUBLE_EQ(t2, 30.25);

    // The odd start values reveal a stray write: when the sensor answers -95, the code is passed
    // on and width must still be 7.
    int width = 7, height = 8;
    parts.sensor.maxsize_result = -95;
    EXPECT_EQ(facade->cam_get_maxsize(&width, &height), -95);
    EXPECT_EQ(width, 7);
}

TEST_F(CameraFacadeTest, settings_reach_the_sensor_or_the_device) {
    // The sensor's refusal of a region is passed on.
    EXPECT_EQ(facade->cam_set_roi(1, 2, 3, 4), -95);
    // The refused region is in the log, so the -95 came from the sensor and not from an earlier
    // check in the facade.
    EXPECT_EQ(parts.sensor.calls, std::vector<std::string>{"SetROI 1 2 3 4"});
    EXPECT_EQ(facade->cam_set_fanspeed(300), -7);
    EXPECT_EQ(facade->cam_set_parameter("FanSpeed", "12"), 0);
    EXPECT_EQ(parts.sensor.parameters["FanSpeed"], "12");

    // Zeros do not arrive as zeros: (0, 0) is logged as "exposure 1 1", while (500, 3) passes
    // unchanged. Exposure goes to the blob configuration rather than to the sensor, so its entries
    // share one ordered log with the unbinning.
    EXPECT_EQ(facade->cam_set_exposure(0, 0), 0);
    EXPECT_EQ(facade->cam_set_exposure(500, 3), 0);
    zk_BlobParameters blob{4, 0, 0, 1.0};
    EXPECT_EQ(facade->set_blob_parameters(blob), 0);
    EXPECT_EQ(parts.blob_config.calls,
              (std::vector<std::string>{"exposure 1 1", "exposure 500 3", "blob unbinning 4"}));
}

TEST_F(CameraFacadeTest, camera_parameters_are_range_checked_before_anything_is_applied) {
    zk_CmosSmootherParameters params{};
    // 101 is just above the accepted range and 100, used below, is still inside it. All other
    // fields are zero and pass the check.
    params.analog_gain = 101;
    const auto error = error_of([&] { facade->set_cmos_and_smoother_params(params); });
    EXPECT_EQ(error.first, -7);
    EXPECT_EQ(error.second, "DeviceDescriptor[518]: Range check failure");
    EXPECT_TRUE(parts.blob_config.calls.empty());

    params.analog_gain = 100;
    EXPECT_EQ(facade->set_cmos_and_smoother_params(params), 0);
    // The log holds the gain of the second attempt and nothing from the rejected one.
    EXPECT_EQ(parts.blob_config.calls, std::vector<std::string>{"cmos gain 100"});
}

TEST_F(CameraFacadeTest, a_parameter_text_larger_than_the_buffer_is_not_copied_and_its_length_is_told) {
    // Capacities up to the text's own length are too small; the text and
    // its NUL take 11 bytes.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{4}, size_t{10}}) {
        // The array has 4 bytes although capacities up to 10 are claimed, so this relies on a
        // refusal writing nothing; the x characters confirm it.
        char buffer[4] = {'x', 'x', 'x', 'x'};
        // length carries the capacity in and the needed size out, so it must be set again in every
        // round.
        size_t length = capacity;
        EXPECT_EQ(facade->cam_get_parameter("ShutterMode", buffer, &length), -8) << capacity;
        EXPECT_EQ(length, 11u) << capacity;
        EXPECT_EQ(std::string(buffer, 4), "xxxx") << capacity;
    }
    // The smallest size that works: 10 characters plus the NUL.
    char exact[11];
    size_t length = sizeof exact;
    EXPECT_EQ(facade->cam_get_parameter("ShutterMode", exact, &length), 0);
    EXPECT_STREQ(exact, "0123456789");

    char buffer[4] = {};
    length = 0;
    // With a null buffer the call is a size query. A capacity of 0 then succeeds and gives 11,
    // whereas the same capacity with a real buffer gave -8 above.
    EXPECT_EQ(facade->cam_get_parameter("ShutterMode", nullptr, &length), 0);
    EXPECT_EQ(length, 11u);
    length = sizeof buffer;
    EXPECT_EQ(facade->cam_get_parameter("Unknown", buffer, &length), -51);

    char wide[16];
    length = sizeof wide;
    EXPECT_EQ(facade->cam_get_parameter("ShutterMode", wide, &length), 0);
    EXPECT_STREQ(wide, "0123456789");
}

TEST_F(CameraFacadeTest, parameter_records_come_from_the_configuration) {
    // Replaces the facade that SetUp opened, this time with camera keys.
    open({{"CMOS:ShutterMode", "9"},
          {"CMOS:SmootherPixelMask", "0x4000000000000001"},
          {"CMOS:ConvolutionMask", "1 0 -1|2 0 -2"},
          {"CMOS:Unbinning", "4"}});
    zk_CmosSmootherParameters params{};
    EXPECT_EQ(facade->get_cmos_and_smoother_params(&params), 0);
    // The configured 9 is translated to 2 rather than copied. The 4 used at the end has no
    // translation and raises an error.
    EXPECT_EQ(params.shutter_mode, 2);
    // No key passed here sets this field or the next, so both show default values.
    EXPECT_EQ(params.single_slope_us, 1000);
    EXPECT_EQ(params.black_cal_offset, 600);
    // The mask is spread bit by bit, with row = bit / 8 and column = bit % 8. Bit 0 lands in
    // [0][0], and bit 62, the 4 in the top hex digit, lands in [7][6] because 62 = 7 * 8 + 6.
    EXPECT_EQ(params.smoother_pixel_mask[0][0], 1);
    EXPECT_EQ(params.smoother_pixel_mask[7][6], 1);
    EXPECT_EQ(params.smoother_pixel_mask[0][1], 0);
    // Negative coefficients are stored as sign and magnitude: -1 becomes 0x80 + 1 = 0x81, not
    // 0xFF. The bar in the text starts a new row, which puts the first 2 in [1][0].
    EXPECT_EQ(params.smoother_pixel_mask2[0][2], 0x81);
    EXPECT_EQ(params.smoother_pixel_mask2[1][0], 2);
    EXPECT_EQ(params.white_pixel_min, 1);
    zk_BlobParameters blob{};
    EXPECT_EQ(facade->get_blob_parameters(&blob), 0);
    EXPECT_EQ(blob.unbinning, 4);
    EXPECT_DOUBLE_EQ(blob.z_scale_factor, 1.0);

    open({{"CMOS:ShutterMode", "4"}});
    const auto error = error_of([&] { facade->get_cmos_and_smoother_params(&params); });
    EXPECT_EQ(error.first, -7);
    EXPECT_EQ(error.second, "ConfigToCMOSBLOBParams[112]: Unknown parameter");
}
