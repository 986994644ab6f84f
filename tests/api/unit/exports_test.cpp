// The exported functions over a recording facade: lookups, results, copying
// rules, the single-device state and the turning of failures into codes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "support/ChildProcess.h"
#include "FakeFacade.h"
#include "api/FacadeRegistry.h"
#include "core/Log1.h"
#include "api/SingleDevice.h"
#include "core/errors.h"

namespace {

using api::device_registry;
using api::Handle;
using api::kNoDevice;
using api::single_device;
using api::SingleDevice;

// Registers a fresh fake facade and unregisters it at the end of the test.
class ExportsTest : public ::testing::Test {
protected:
    // The registry takes ownership, so a raw pointer is taken first to let the test reach the
    // fake. It is valid only while the handle stays registered.
    void SetUp() override {
        auto owned = std::make_unique<FakeFacade>();
        fake = owned.get();
        handle = device_registry().register_device(std::move(owned));
    }
    // The single-device state outlives a test, so it is reset here; otherwise the next test would
    // start with this one's handle, word width and histogram pipe.
    void TearDown() override {
        device_registry().unregister_device(handle);
        single_device() = SingleDevice{};
    }
    // Fills in by hand the state that the functions without a handle argument rely on, so no init
    // call is needed. Tests call it again to change the word width on the same device.
    void make_single_device(uint8_t word_bits) {
        single_device().current_device = handle;
        single_device().current_format.total_bits = word_bits;
    }

    FakeFacade* fake = nullptr;
    // Tests that close the device themselves set this back to kNoDevice, so that TearDown does not
    // unregister a handle that is already gone.
    Handle handle = kNoDevice;
};

// The fake answers -5 throughout, which separates the exports that pass the number on from those
// that return 0 as long as nothing is raised.
TEST_F(ExportsTest, operation_result_is_passed_on_or_replaced_by_zero_where_fixed) {
    fake->on_call = [](const std::string&) { return -5; };
    EXPECT_EQ(zk_tdc_interrupt2(handle), -5);
    EXPECT_EQ(zk_tdc_set_modulo2(handle, 3), -5);
    EXPECT_EQ(zk_tdc_cam_set_fanspeed(handle, 3), -5);
    EXPECT_EQ(zk_tdc_cam_set_roi(handle, 0, 1, 0, 1), -5);
    // These report failure only by raising.
    EXPECT_EQ(zk_tdc_start_measure2(handle, 10), 0);
    EXPECT_EQ(zk_tdc_set_blob(handle, "trel30"), 0);
    int out[6];
    EXPECT_EQ(zk_tdc_get_start_sim_params(handle, out, out + 1, out + 2, out + 3, out + 4, out + 5), 0);
}

// The close is called first and with no pipe open: the export passes it on regardless and leaves
// the judgement to the facade.
TEST_F(ExportsTest, close_of_the_raw_event_pipe_is_an_open_with_size_zero) {
    EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
    EXPECT_EQ(zk_tdc_pipe_open2(handle, 64, nullptr, nullptr), 0);
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0], "tdc_pipe_close");
    EXPECT_EQ(fake->calls[1], "tdc_pipe_open");
}

// One record serves all the types because the fake does not write to it; only the choice of
// operation is under test.
TEST_F(ExportsTest, device_property_types_reach_their_operation) {
    zk_dld_properties_t record{};
    EXPECT_EQ(zk_tdc_get_device_properties2(handle, 1, &record), 0);
    EXPECT_EQ(zk_tdc_get_device_properties2(handle, 5, &record), 0);
    EXPECT_EQ(zk_tdc_get_device_properties(handle, 5, &record), 0); // older form: type 1
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"get_device_properties1", "get_device_properties5",
                                                     "get_device_properties1"}));
}

// One row: the facade's name and the caller's buffer size, then the text the buffer must hold and
// the count that must be reported.
struct BlobCase {
    const char* name;
    size_t buf_len;
    const char* expected_text;
    size_t expected_len;
};

// The count is the smaller of the name's length with its NUL and buf_len - 1. For "abcd" that is
// min(5, 9) = 5 with 10 bytes, min(5, 3) = 3 with 4 and min(5, 0) = 0 with 1; the empty name in 4
// bytes gives min(1, 3) = 1. The buffer ends in NUL in all of these cases, even where the count
// leaves it out.
TEST_F(ExportsTest, get_blob_copies_as_much_as_fits_and_reports_the_count) {
    const BlobCase cases[] = {
        {"abcd", 10, "abcd", 5}, // whole name and its NUL
        {"abcd", 4, "abc", 3},   // cut to buf_len - 1
        {"abcd", 5, "abcd", 4},  // NUL does not fit in the count
        {"abcd", 1, "", 0},      {"", 4, "", 1},
    };
    for (const auto& c : cases) {
        fake->blob_name = c.name;
        char buf[16];
        // Filled with a visible character so that a missing terminator would spoil the string
        // comparison.
        std::memset(buf, 'x', sizeof buf);
        // 99 is none of the expected counts, so an output left unwritten is noticed.
        size_t out_len = 99;
        EXPECT_EQ(zk_tdc_get_blob(handle, buf, c.buf_len, &out_len), 0);
        EXPECT_STREQ(buf, c.expected_text) << c.name << " in " << c.buf_len;
        EXPECT_EQ(out_len, c.expected_len) << c.name << " in " << c.buf_len;
    }
}

// A null buffer is a size query only when there is somewhere to put the answer: "trel30" needs 6 +
// 1 = 7. A real buffer of length 0, or null for both pointers, is refused with -51.
TEST_F(ExportsTest, get_blob_size_query_and_bad_buffers) {
    fake->blob_name = "trel30";
    size_t out_len = 0;
    EXPECT_EQ(zk_tdc_get_blob(handle, nullptr, 0, &out_len), 0);
    EXPECT_EQ(out_len, 7u);
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(zk_tdc_get_blob(handle, buf, 0, &out_len), -51);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(zk_tdc_get_blob(handle, nullptr, 0, nullptr), -51);
}

TEST_F(ExportsTest, config_get_key_is_a_bounded_copy_that_always_ends_in_nul) {
    fake->config_value = "abcdef";
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zk_tdc_config_get_key(handle, "a:b", buf, sizeof buf, "d"), 0);
    EXPECT_STREQ(buf, "abcdef");
    for (size_t i = 6; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '\0') << i; // padded

    // Refilled before each call, because the NULs left by the previous one would hide a missing
    // terminator.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zk_tdc_config_get_key(handle, "a:b", buf, 4, "d"), 0);
    EXPECT_STREQ(buf, "abc");

    // With room for one byte only the NUL is written, and the byte after it must stay as it was.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zk_tdc_config_get_key(handle, "a:b", buf, 1, "d"), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(zk_tdc_config_get_key(handle, "a:b", buf, 0, "d"), -51);
    EXPECT_EQ(zk_tdc_config_get_key(handle, "a:b", nullptr, 8, "d"), -51);
    EXPECT_EQ(buf[0], 'x');
}

// The size is given in words: 10 words of 64 bits are 80 bytes. 0x7FFFFFFF words make 17179869176
// bytes, which 32-bit arithmetic would cut to 4294967288. Negative sizes give -51, and the widths
// 24 and 0 give -50.
TEST_F(ExportsTest, alloc_buffer_scales_by_the_word_width_in_64_bits) {
    void* buffer = nullptr;
    make_single_device(64);
    EXPECT_EQ(zk_tdc_alloc_buffer(10, &buffer), 0);
    EXPECT_EQ(fake->last_alloc_bytes, 80u);
    EXPECT_EQ(zk_tdc_alloc_buffer(0x7FFFFFFF, &buffer), 0);
    EXPECT_EQ(fake->last_alloc_bytes, 0x7FFFFFFFull * 8); // no 32-bit wrap
    EXPECT_EQ(zk_tdc_alloc_buffer(-1, &buffer), -51);
    EXPECT_EQ(zk_tdc_alloc_buffer_v(-8, &buffer), -51);

    make_single_device(24);
    EXPECT_EQ(zk_tdc_alloc_buffer(10, &buffer), -50);
    make_single_device(0);
    EXPECT_EQ(zk_tdc_alloc_buffer(10, &buffer), -50);
}

// A positive facade result such as 7 becomes 0, a negative one is passed on, and a raised
// std::bad_alloc becomes -4.
TEST_F(ExportsTest, alloc_buffer_keeps_only_negative_results) {
    void* buffer = nullptr;
    make_single_device(32);
    fake->on_call = [](const std::string&) { return 7; };
    EXPECT_EQ(zk_tdc_alloc_buffer_v(64, &buffer), 0);
    EXPECT_EQ(zk_tdc_dealloc_buffer(), 0);
    fake->on_call = [](const std::string&) { return -8; };
    EXPECT_EQ(zk_tdc_alloc_buffer_v(64, &buffer), -8);
    fake->on_call = [](const std::string&) -> int { throw std::bad_alloc(); };
    EXPECT_EQ(zk_tdc_alloc_buffer_v(64, &buffer), -4);
}

// Walks the pipe through its states: closing with none open gives -10, an open stores the number
// the facade returned, and a second open gives -11 until the first pipe is closed.
TEST_F(ExportsTest, histogram_pipe_of_the_older_interface_is_one_at_a_time) {
    make_single_device(32);
    // rfind with position 0 is a prefix test, so both histogram forms return pipe number 4 and
    // other operations return 0.
    fake->on_call = [](const std::string& op) { return op.rfind("open_histo", 0) == 0 ? 4 : 0; };
    EXPECT_EQ(zk_tdc_close_histo_pipe(), -10);
    EXPECT_EQ(zk_tdc_open_histo_pipe(11, 256, 0, 3), 0);
    EXPECT_EQ(fake->last_histo.stored, 11u);
    EXPECT_EQ(fake->last_histo.bins, 256u);
    EXPECT_EQ(fake->last_histo.accumulation, 3u);
    // The caller gets 0, not the pipe number; the number lives only in the single-device state,
    // where the later read and close find it.
    EXPECT_EQ(single_device().current_histo_pipe, 4);
    EXPECT_EQ(zk_tdc_open_histo_pipe(11, 256, 0, 3), -11);

    void* buffer = nullptr;
    EXPECT_EQ(zk_tdc_get_next_histo(&buffer), 0);
    EXPECT_EQ(fake->calls.back(), "pipe_read");

    EXPECT_EQ(zk_tdc_close_histo_pipe(), 0);
    EXPECT_EQ(single_device().current_histo_pipe, -10);

    // A channel mask selects the per-channel form.
    EXPECT_EQ(zk_tdc_open_histo_pipe(1, 64, 0x5, 2), 0);
    EXPECT_EQ(fake->calls.back(), "open_histo_pipe_ext");
    EXPECT_EQ(fake->last_histo_ext.channel_mask, 0x5u);
}

// The stored pipe is dropped only after a successful close, so the caller still has it after a
// failure and can try again.
TEST_F(ExportsTest, failed_histogram_close_keeps_the_pipe) {
    make_single_device(32);
    fake->on_call = [](const std::string& op) { return op == "pipe_close" ? -10 : 2; };
    EXPECT_EQ(zk_tdc_open_histo_pipe(0, 8, 0, 1), 0);
    EXPECT_EQ(zk_tdc_close_histo_pipe(), -10);
    EXPECT_EQ(single_device().current_histo_pipe, 2);
}

// Deinit must clear the pipe together with the device, or a later device would appear to have a
// histogram pipe open already.
TEST_F(ExportsTest, single_device_deinit_forgets_the_histogram_pipe) {
    make_single_device(32);
    fake->on_call = [](const std::string&) { return 1; };
    EXPECT_EQ(zk_tdc_open_histo_pipe(0, 8, 0, 1), 0);
    EXPECT_EQ(zk_tdc_deinit(), 0);
    EXPECT_EQ(single_device().current_device, -10);
    EXPECT_EQ(single_device().current_histo_pipe, -10);
    handle = kNoDevice; // already gone
}

// The empty call list at the end shows that the check comes before the facade is reached. Input
// pointers count too: a null parameter record, name or write buffer is refused with the same -51.
TEST_F(ExportsTest, null_outputs_are_refused_instead_of_written) {
    EXPECT_EQ(zk_tdc_get_status2(handle, nullptr), -51);
    EXPECT_EQ(zk_tdc_get_binsize2(handle, nullptr), -51);
    EXPECT_EQ(zk_tdc_get_device_properties2(handle, 1, nullptr), -51);
    EXPECT_EQ(zk_tdc_set_cmos_and_smoothers_params(handle, nullptr), -51);
    EXPECT_EQ(zk_tdc_set_blob(handle, nullptr), -51);
    EXPECT_EQ(zk_pipe_read2(handle, 0, nullptr, 0), -51);
    EXPECT_EQ(zk_twi_write2(handle, 0x50, nullptr, 4, 0), -51);
    EXPECT_TRUE(fake->calls.empty());
}

// A reader is held inside the facade while a second thread closes the handle. New calls must then
// fail at once, yet the facade may be destroyed only after the reader has returned.
TEST_F(ExportsTest, deinit_waits_for_a_call_in_progress_on_the_same_handle) {
    std::atomic<bool> in_call{false}, release{false}, destroyed{false};
    fake->on_destroy = [&] { destroyed = true; };
    // Only the reader's call blocks: a probe that reaches the facade before
    // the closer has begun must not wait for the release.
    fake->on_call = [&](const std::string&) {
        // exchange returns the old value, so the first caller sees false and stays to wait, while
        // later callers see true and leave with 0.
        if (in_call.exchange(true)) return 0;
        while (!release) sleep_ms(1);
        return 0;
    };
    void* buffer = nullptr;
    std::thread reader([&] { EXPECT_EQ(zk_pipe_read2(handle, 0, &buffer, 1000), 0); });
    while (!in_call) sleep_ms(1);

    // Starts at 1 so that the 0 expected at the end can only come from the deinit call.
    std::atomic<int> deinit_result{1};
    std::thread closer([&] { deinit_result = zk_tdc_deinit2(handle); });
    // The handle is gone for new calls once the closer has begun...
    int probe = 0;
    // The closer may not have started yet, in which case the probe still reaches the facade and
    // returns 0. It is repeated at 1 ms intervals, up to 10000 times, until the handle is refused
    // with -10.
    for (int i = 0; i < 10000 && (probe = zk_tdc_interrupt2(handle)) != -10; ++i) sleep_ms(1);
    EXPECT_EQ(probe, -10);
    // Gives the closer time to destroy the facade too early, should it not wait for the reader.
    sleep_ms(30);
    EXPECT_FALSE(destroyed); // ...but the reader still uses the facade

    // Must come before the joins: the reader returns only after the release, and the closer only
    // after the reader.
    release = true;
    reader.join();
    closer.join();
    EXPECT_EQ(deinit_result, 0);
    EXPECT_TRUE(destroyed);
    handle = kNoDevice;
}

// The level table is per process: each case runs in a child that sets it.
TEST(ExportMessages, exceptions_become_codes_and_messages_in_the_export_form) {
    // The child prints each result code to the same stream as the messages, and the parent
    // compares the whole text, since an assertion failing in the child would not reach the
    // parent's test result.
    const std::string out = stderr_of_child([] {
        parse_log1_level("ERROR");
        auto owned = std::make_unique<FakeFacade>();
        owned->on_call = [](const std::string& op) -> int {
            if (op == "interrupt") throw error::ConnectionLost("DLD[532]: Connection lost");
            if (op == "cam_set_fanspeed")
                throw error::NotSupported("DeviceDescriptor[863]: Cmos params are not supported\n");
            if (op == "alloc_buffer") throw std::bad_alloc();
            if (op == "pipe_open") throw error::Parameter("path %s %d"); // run-time text, not a format
            return 0;
        };
        const Handle h = device_registry().register_device(std::move(owned));
        // The export runs while the arguments are evaluated, so its message lands in the stream
        // ahead of the bracketed code.
        std::fprintf(stderr, "[%d]", zk_tdc_interrupt2(h));
        std::fprintf(stderr, "[%d]", zk_tdc_cam_set_fanspeed(h, 1));
        // The allocation export takes no handle and finds its device through the single-device
        // state.
        single_device().current_device = h;
        void* buffer = nullptr;
        std::fprintf(stderr, "[%d]", zk_tdc_alloc_buffer_v(8, &buffer));
        std::fprintf(stderr, "[%d]", zk_pipe_open2(h, 1, nullptr));
        device_registry().unregister_device(h);
    });
    // Each message ends in exactly one newline, whether or not the exception text brought its own.
    // std::bad_alloc yields only its code, and the percent signs of the last text come out
    // unchanged.
    EXPECT_EQ(out,
              "(EE): DLD[532]: Connection lost\n[-90]"
              "(EE): DeviceDescriptor[863]: Cmos params are not supported\n[-9001]"
              "[-4]"
              "(EE): path %s %d\n[-7]");
}

} // namespace
