/*
 * Tests the older facade, which writes events straight into one buffer that it allocates for the
 * client. The fixture sets the word format and builds the facade; measure() then plays the device
 * by sending start, events and end to parts.output, and events_count() reads back how many words
 * were stored. A buffer has to be allocated before measuring, since counts and statistics are
 * refused without one.
 */
#include <gtest/gtest.h>

#include "FakeDevice.h"

class OldFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The word layout is 24 bits of time with 6 bits of channel above them, 30 of the 32 bits
        // in use.
        parts.dld.format.total_bits = 32;
        parts.dld.format.time_data_length = 24;
        parts.dld.format.channel_offset = 24;
        parts.dld.format.channel_length = 6;
        facade = std::make_unique<api::DeviceDescriptorDeprecated>(config_of({}), parts.factory());
    }

    // Event i carries time i and leaves its other fields zero, so a stored word can be predicted
    // from its position.
    void measure(int hits) {
        parts.output->start_of_measurement();
        for (int i = 0; i < hits; ++i) {
            udps::TdcEventRecord event{};
            event.time_data = static_cast<uint64_t>(i);
            parts.output->put_tdc_event(event);
        }
        parts.output->end_of_measurement();
    }

    // Folds both outcomes into one number: a negative result is the error code, otherwise it is
    // the count. A thrown error passes through for error_of to catch.
    int events_count() {
        int32_t count = -1;
        const int result = facade->get_events_count(&count);
        return result < 0 ? result : count;
    }

    FakeDeviceParts parts;
    std::unique_ptr<api::DeviceDescriptorDeprecated> facade;
};

TEST_F(OldFacadeTest, without_a_buffer_nothing_is_counted) {
    const auto error = error_of([&] { events_count(); });
    EXPECT_EQ(error.first, -10);
    EXPECT_EQ(error.second, "DeviceDescriptor[970]: Not initialized");
    statistics_t statistics{};
    EXPECT_EQ(facade->get_statistics(&statistics), -10);
}

TEST_F(OldFacadeTest, allocate_release_and_replace) {
    void* first = nullptr;
    EXPECT_EQ(facade->alloc_buffer(&first, 64), 0);
    ASSERT_NE(first, nullptr);
    measure(3);
    EXPECT_EQ(events_count(), 3);
    // The third event has time 2 and zero channel bits, so the whole word is 2.
    EXPECT_EQ(static_cast<uint32_t*>(first)[2], 2u);

    void* second = nullptr;
    EXPECT_EQ(facade->alloc_buffer(&second, 64), 0);
    EXPECT_NE(second, nullptr);
    measure(5);
    // Counting starts afresh with the new buffer: 5, not 3 + 5.
    EXPECT_EQ(events_count(), 5);

    // A size of 0 releases the buffer. The call succeeds without writing the address, which the
    // non-null start value proves, and later queries fail as if nothing had been allocated.
    void* untouched = &second;
    EXPECT_EQ(facade->alloc_buffer(&untouched, 0), 0);
    EXPECT_EQ(untouched, static_cast<void*>(&second));
    statistics_t statistics{};
    EXPECT_EQ(facade->get_statistics(&statistics), -10);
    EXPECT_EQ(error_of([&] { events_count(); }).first, -10);
}

TEST_F(OldFacadeTest, a_refused_buffer_keeps_the_previous_one) {
    parts.dld.format.flow_flags = 3; // statistics in the flow: 1028 bytes reserved
    void* buffer = nullptr;
    ASSERT_EQ(facade->alloc_buffer(&buffer, 4096), 0);
    measure(2);
    void* refused = nullptr;
    // 1028 bytes are exactly the reserved part, which leaves no room for even one event.
    EXPECT_EQ(error_of([&] { facade->alloc_buffer(&refused, 1028); }).first, -8);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(events_count(), 3); // separator and two events, still counted
}

TEST_F(OldFacadeTest, a_full_buffer_stops_the_measurement) {
    void* buffer = nullptr;
    // 8 bytes hold two 32-bit words. Events three and four both find the buffer full, yet one stop
    // is recorded and the count stays at 2.
    ASSERT_EQ(facade->alloc_buffer(&buffer, 8), 0);
    measure(4);
    EXPECT_EQ(parts.control.stops, std::vector<int>{1});
    EXPECT_EQ(events_count(), 2);
}

TEST_F(OldFacadeTest, only_32_and_64_bit_words_are_supported) {
    // The format is changed after the facade was built and still takes effect, because it is
    // looked at when a buffer is allocated.
    parts.dld.format.total_bits = 0;
    void* buffer = nullptr;
    const auto error = error_of([&] { facade->alloc_buffer(&buffer, 64); });
    EXPECT_EQ(error.first, -9000);
    EXPECT_EQ(error.second, "DeviceDescriptor[961]: Unimplemented");

    parts.dld.format.total_bits = 64;
    EXPECT_EQ(facade->alloc_buffer(&buffer, 64), 0);
    measure(3);
    EXPECT_EQ(events_count(), 3);
}
