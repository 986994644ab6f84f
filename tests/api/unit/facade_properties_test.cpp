/*
 * Checks what the facade's device property reads give for a chosen configuration and device
 * behaviour. A test sets values and result codes on the fake dld in parts, opens the facade with
 * configuration entries, reads one of the property types 1 to 5 into a local and compares it.
 * Geometry and detector kind come from the configuration, while the bin size comes from the
 * device. Refusals reach a test either as a negative return value or through error_of, which
 * yields a code and a text.
 */
#include <gtest/gtest.h>

#include "FakeDevice.h"

TEST_F(FacadeTest, the_detector_kind_chooses_the_time_bin) {
    struct Case {
        const char* det_type;
        int code;
        double time_bin;
    };
    // Kinds are matched by spelling: Counter1 is accepted in two spellings, but 1ddld in lower
    // case is refused just like TDC.
    const Case cases[] = {
        {"1DDLD", 0, 1.0},     {"2DDLD", 0, 0.5},   {"SRM", 0, 0.5},   {"Counter1", 0, 6.25},
        {"COUNTER1", 0, 6.25}, {"1ddld", -9000, 0}, {"TDC", -9000, 0}, {"", -9000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.det_type);
        // With 2.0 from the device, 1DDLD is expected at half of it (1.0), 2DDLD and SRM at a
        // quarter (0.5).
        parts.dld.binsize = 2.0;
        open({{"device:det_type", c.det_type}});
        zk_dld_properties_t properties{};
        // A refused kind leaves the lambda before the inner comparison, so error.first is what
        // tells the two outcomes apart.
        const auto error = error_of([&] { EXPECT_EQ(facade->get_device_properties1(&properties), 0); });
        EXPECT_EQ(error.first, c.code);
        if (c.code != 0) {
            EXPECT_EQ(error.second, "DeviceDescriptor[702]: Not dld device");
            continue;
        }
        EXPECT_DOUBLE_EQ(properties.record_time_bin, c.time_bin);
    }
}

TEST_F(FacadeTest, dld_geometry_comes_from_the_configuration) {
    open({{"device:det_type", "2DDLD"},
          {"DLD:TimeDif1Min", "0"},
          {"DLD:TimeDif1Max", "1023"},
          {"DLD:HardwareBinningX", "2"},
          {"DLD:StretchX", "1.5"},
          {"DLD:TimeDif2Min", "10"},
          {"DLD:TimeDif2Max", "109"},
          {"DLD:det_size_t", "-5"},
          {"DLD:pix_size_x", "0.25"},
          {"DLD:pix_size_y", "0.5"}});
    zk_dld_properties_t properties{};
    ASSERT_EQ(facade->get_device_properties1(&properties), 0);
    // Columns 0 to 1023 make 1024, binning 2 leaves 512, and stretch 1.5 gives 768.
    EXPECT_EQ(properties.size_x, 768u);
    // Both limits count: 109 - 10 + 1 = 100, with no Y binning or stretch configured.
    EXPECT_EQ(properties.size_y, 100u);
    EXPECT_EQ(properties.det_size_t, -5);
    EXPECT_DOUBLE_EQ(properties.pixel_size_x, 0.25);
    EXPECT_DOUBLE_EQ(properties.pixel_size_y, 0.5);
}

TEST_F(FacadeTest, a_binning_of_zero_or_less_counts_as_one) {
    for (const char* binning : {"0", "-4"}) {
        SCOPED_TRACE(binning);
        // Only the upper limits are given; the expected 100 and 50 need a lower limit of 0 and a
        // divisor of 1.
        open({{"device:det_type", "2DDLD"},
              {"DLD:TimeDif1Max", "99"},
              {"DLD:TimeDif2Max", "49"},
              {"DLD:HardwareBinningX", binning},
              {"DLD:HardwareBinningY", binning}});
        zk_dld_properties_t properties{};
        ASSERT_EQ(facade->get_device_properties1(&properties), 0);
        EXPECT_EQ(properties.size_x, 100u);
        EXPECT_EQ(properties.size_y, 50u);

        // The height now comes from the meander count, 6 / 1 = 6, and not from the time limits.
        open({{"device:det_type", "1DDLD"}, {"1DDLD:meander_count", "6"}, {"DLD:HardwareBinningY", binning}});
        ASSERT_EQ(facade->get_device_properties1(&properties), 0);
        EXPECT_EQ(properties.size_y, 6u);
    }
    // The one-dimensional detector's own defaults: 2 meanders over binning 2.
    open({{"device:det_type", "1DDLD"}});
    zk_dld_properties_t properties{};
    ASSERT_EQ(facade->get_device_properties1(&properties), 0);
    EXPECT_EQ(properties.size_y, 1u);
}

TEST_F(FacadeTest, property_reads_pass_device_failures_on) {
    open({{"device:det_type", "2DDLD"}});
    // Three different codes, so that a read passing on another read's failure would show.
    parts.dld.binsize_result = -90;
    parts.dld.auto_start_result = -68;
    parts.dld.tag_period_result = -95;
    zk_dld_properties_t properties{};
    properties.size_x = 12345;
    zk_auto_start_period_t period{7, 8};
    int tag_period = 9;
    EXPECT_EQ(facade->get_device_properties1(&properties), -90);
    EXPECT_EQ(facade->get_device_properties4(&period), -68);
    EXPECT_EQ(facade->get_device_properties5(&tag_period), -95);
    // The outputs keep what they held.
    EXPECT_EQ(properties.size_x, 12345u);
    EXPECT_EQ(period.start_period, 7);
    EXPECT_EQ(tag_period, 9);
}

TEST_F(FacadeTest, property_types_two_to_five) {
    open();
    int channels = 0;
    EXPECT_EQ(facade->get_device_properties2(&channels), 0);
    EXPECT_EQ(channels, 16);
    zk_event_record_sizes_t sizes{};
    EXPECT_EQ(facade->get_device_properties3(&sizes), 0);
    EXPECT_EQ(sizes.dld_event, 48u);
    EXPECT_EQ(sizes.tdc_event, 40u);
    EXPECT_EQ(sizes.dld_event_ext, 56u);
    zk_auto_start_period_t period{};
    EXPECT_EQ(facade->get_device_properties4(&period), 0);
    EXPECT_EQ(period.start_period, 1000);
    EXPECT_EQ(period.modulo, 32);
    int tag_period = 0;
    EXPECT_EQ(facade->get_device_properties5(&tag_period), 0);
    EXPECT_EQ(tag_period, 125);
}

TEST_F(FacadeTest, dld_properties_still_come_from_the_device_after_a_lost_connection) {
    open({{"device:det_type", "SRM"}});
    parts.lose_connection();
    zk_dld_properties_t properties{};
    EXPECT_EQ(facade->get_device_properties1(&properties), 0);
    EXPECT_DOUBLE_EQ(properties.record_time_bin, 0.5);
    zk_event_record_sizes_t sizes{};
    EXPECT_EQ(facade->get_device_properties3(&sizes), 0);
    int channels = 0;
    // The lambda drops the return value, so this -90 has to come out as an error and not as a
    // result code.
    EXPECT_EQ(error_of([&] { facade->get_device_properties2(&channels); }).first, -90);
}
