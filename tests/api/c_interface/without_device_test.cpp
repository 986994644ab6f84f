// The C interface with no device open: every call answers with its code and
// nothing crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zkTDC1.h"

namespace {

// One row of the table of handle-taking exports: the name goes into the failure message, and the
// callable fixes the other arguments, so a test only has to supply the handle.
struct Call {
    const char* name;
    std::function<int(int handle)> call;
};

// Gives zk_tdc_open_histo_pipe_b a provider that is not null, so a missing provider cannot be the
// reason for the answer. It leaves its output pointer untouched.
int dummy_provider(void*, unsigned**) { return 0; }

// Builds one row per export that takes a handle. The lambdas run after this function has returned,
// so the arguments they point to must have static storage; that also lets them name the variables
// without a capture. A new handle-based export is covered once it has a row here.
std::vector<Call> handle_based_calls() {
    // Shared by many rows as an output and never checked, since only the return code counts.
    // zk_tdc_get_start_sim_params needs the most room, i_out to i_out + 5, which is six of the
    // eight elements.
    static int i_out[8];
    static unsigned u_out;
    static double d_out[2];
    // Serves as the output of the text and pipe calls and also as the bytes that zk_twi_write2
    // sends. Being static it starts zeroed, so no row passes uninitialized memory.
    static char text[64];
    static size_t size_out;
    static zk_tdc_format format;
    static zk_flim_counters_t counters;
    static zk3du_t binning{1, 1, 1};
    static zk_CmosSmootherParameters cmos;
    static zk_BlobParameters blob;
    static zk_dld_properties_t properties;
    static statistics_t statistics;
    static float floats[4];
    static void* buffer;
    return {
        {"zk_tdc_deinit2", [](int h) { return zk_tdc_deinit2(h); }},
        {"zk_tdc_start_measure2", [](int h) { return zk_tdc_start_measure2(h, 100); }},
        {"zk_tdc_interrupt2", [](int h) { return zk_tdc_interrupt2(h); }},
        {"zk_tdc_get_status2", [](int h) { return zk_tdc_get_status2(h, i_out); }},
        {"zk_tdc_set_complete_callback2", [](int h) { return zk_tdc_set_complete_callback2(h, nullptr, nullptr); }},
        {"zk_tdc_set_iteration_number2", [](int h) { return zk_tdc_set_iteration_number2(h, 3); }},
        {"zk_tdc_get_format2", [](int h) { return zk_tdc_get_format2(h, &format); }},
        {"zk_tdc_get_binsize2", [](int h) { return zk_tdc_get_binsize2(h, d_out); }},
        {"zk_tdc_get_device_properties2", [](int h) { return zk_tdc_get_device_properties2(h, 1, &properties); }},
        {"zk_tdc_get_device_properties", [](int h) { return zk_tdc_get_device_properties(h, 2, i_out); }},
        {"zk_tdc_config_get_key",
         [](int h) { return zk_tdc_config_get_key(h, "TDC:ConfVsn", text, sizeof text, "0"); }},
        {"zk_tdc_get_intens_cal_f",
         [](int h) { return zk_tdc_get_intens_cal_f(h, floats, sizeof floats, &size_out, i_out); }},
        {"zk_tdc_get_corrections2", [](int h) { return zk_tdc_get_corrections2(h, i_out, i_out + 1); }},
        {"zk_tdc_set_corrections2", [](int h) { return zk_tdc_set_corrections2(h, 2, i_out, 0); }},
        {"zk_tdc_set_common_shift2", [](int h) { return zk_tdc_set_common_shift2(h, 5); }},
        {"zk_tdc_set_modulo2", [](int h) { return zk_tdc_set_modulo2(h, 5); }},
        {"zk_tdc_get_modulo2", [](int h) { return zk_tdc_get_modulo2(h, &u_out); }},
        {"zk_tdc_set_flim_scanner2", [](int h) { return zk_tdc_set_flim_scanner2(h, 1, 2, 3, 4, 5, nullptr); }},
        {"zk_tdc_set_flim_scanner2ex",
         [](int h) { return zk_tdc_set_flim_scanner2ex(h, 1, 2, 3, 4, 5, nullptr, 1); }},
        {"zk_flim_get_counters", [](int h) { return zk_flim_get_counters(h, &counters); }},
        {"zk_tdc_zero_master_reset_counter", [](int h) { return zk_tdc_zero_master_reset_counter(h); }},
        {"zk_tdc_set_start_sim_params", [](int h) { return zk_tdc_set_start_sim_params(h, 1, 2, 3, 4, 5, 6); }},
        {"zk_tdc_get_start_sim_params",
         [](int h) {
             return zk_tdc_get_start_sim_params(h, i_out, i_out + 1, i_out + 2, i_out + 3, i_out + 4, i_out + 5);
         }},
        {"zk_dld_set_hardware_binning", [](int h) { return zk_dld_set_hardware_binning(h, &binning); }},
        {"zk_twi_write2", [](int h) { return zk_twi_write2(h, 0x50, text, 2, 1); }},
        {"zk_twi_read2", [](int h) { return zk_twi_read2(h, 0x50, text, 2, 1); }},
        {"zk_twi_set_epot2", [](int h) { return zk_twi_set_epot2(h, 0, 1, 128); }},
        {"zk_pipe_open2", [](int h) { return zk_pipe_open2(h, ZK_PIPE_CAM_FRAMES, nullptr); }},
        {"zk_pipe_close2", [](int h) { return zk_pipe_close2(h, 0); }},
        {"zk_pipe_read2", [](int h) { return zk_pipe_read2(h, 0, &buffer, 0); }},
        {"zk_tdc_pipe_open2", [](int h) { return zk_tdc_pipe_open2(h, 4096, nullptr, nullptr); }},
        {"zk_tdc_pipe_close2", [](int h) { return zk_tdc_pipe_close2(h); }},
        {"zk_tdc_pipe_read2", [](int h) { return zk_tdc_pipe_read2(h, text, sizeof text, 0); }},
        {"zk_tdc_cam_set_roi", [](int h) { return zk_tdc_cam_set_roi(h, 0, 10, 0, 10); }},
        {"zk_tdc_cam_get_roi", [](int h) { return zk_tdc_cam_get_roi(h, i_out, i_out + 1, i_out + 2, i_out + 3); }},
        {"zk_tdc_cam_get_supported_features", [](int h) { return zk_tdc_cam_get_supported_features(h, i_out); }},
        {"zk_tdc_cam_set_exposure", [](int h) { return zk_tdc_cam_set_exposure(h, 100, 1); }},
        {"zk_tdc_cam_get_maxsize", [](int h) { return zk_tdc_cam_get_maxsize(h, i_out, i_out + 1); }},
        {"zk_tdc_cam_get_temperatures", [](int h) { return zk_tdc_cam_get_temperatures(h, d_out, d_out + 1); }},
        {"zk_tdc_cam_set_fanspeed", [](int h) { return zk_tdc_cam_set_fanspeed(h, 100); }},
        {"zk_tdc_cam_get_properties", [](int h) { return zk_tdc_cam_get_properties(h, 1, i_out); }},
        {"zk_tdc_cam_set_parameter", [](int h) { return zk_tdc_cam_set_parameter(h, "Exposure", "10"); }},
        {"zk_tdc_cam_get_parameter",
         [](int h) {
             // The length goes in by pointer, so it is a local set to 64 on each call. A shared
             // static could carry a value changed by one call into the next handle's call.
             size_t length = sizeof text;
             return zk_tdc_cam_get_parameter(h, "Exposure", text, &length);
         }},
        {"zk_tdc_set_cmos_and_smoothers_params",
         [](int h) { return zk_tdc_set_cmos_and_smoothers_params(h, &cmos); }},
        {"zk_tdc_get_cmos_and_smoothers_params",
         [](int h) { return zk_tdc_get_cmos_and_smoothers_params(h, &cmos); }},
        {"zk_tdc_set_blob_parameters", [](int h) { return zk_tdc_set_blob_parameters(h, &blob); }},
        {"zk_tdc_get_blob_parameters", [](int h) { return zk_tdc_get_blob_parameters(h, &blob); }},
        {"zk_tdc_set_blob", [](int h) { return zk_tdc_set_blob(h, "trel30"); }},
        {"zk_tdc_get_blob", [](int h) { return zk_tdc_get_blob(h, text, sizeof text, &size_out); }},
        {"zk_tdc_get_events_count2", [](int h) { return zk_tdc_get_events_count2(h, i_out); }},
        {"zk_tdc_get_statistics2", [](int h) { return zk_tdc_get_statistics2(h, &statistics); }},
    };
}

// Needs a process in which no device is open at this point: handles that opened successfully are 0
// or above, so 0, 1 or 7 could otherwise be a real device, and zk_tdc_deinit2, the first row,
// would close it.
TEST(CInterfaceWithoutDevice, every_handle_based_export_answers_minus_10_for_unknown_handles) {
    // Besides plausible handles, the list has negative ones, which a caller passes on when it uses
    // the result of a failed init as a handle. -10 is such a result, as
    // zk_tdc_init_with_config_lines shows below.
    for (const int handle : {0, 1, 7, 1000, -1, -10}) {
        // The table is built again for each handle, and the loop keeps the temporary vector alive
        // until its last row has run. The static arguments are not reset in between.
        for (const auto& c : handle_based_calls())
            EXPECT_EQ(c.call(handle), -10) << c.name << " with handle " << handle;
    }
}

// With no device open, the order of the checks shows in the code: a lookup made first would answer
// -10, so -9000 proves that the type was checked before it. Type 1 passes that check and gets -10
// in the table above.
TEST(CInterfaceWithoutDevice, unsupported_property_types_are_refused_before_the_lookup) {
    int out[3] = {};
    for (const int type : {0, 6, -1, 100}) {
        EXPECT_EQ(zk_tdc_get_device_properties2(0, type, out), -9000) << "type " << type;
        EXPECT_EQ(zk_tdc_cam_get_properties(0, type, out), -9000) << "type " << type;
    }
    // The older form maps 4 and above to type 1, which needs the device;
    // 0 and negative types stay and are refused.
    EXPECT_EQ(zk_tdc_get_device_properties(0, 7, out), -10);
    EXPECT_EQ(zk_tdc_get_device_properties(0, 0, out), -9000);
    EXPECT_EQ(zk_tdc_get_device_properties(0, -3, out), -9000);
}

// These exports take no handle and work on the single device of the older interface. The test
// therefore relies on no such device being open in the process when it runs.
TEST(CInterfaceWithoutDevice, single_device_exports_answer_minus_10_before_init) {
    int i_out[4] = {};
    double d_out = 0;
    char text[8] = {};
    void* buffer = nullptr;
    zk_tdc_format format{};
    statistics_t statistics{};
    // Unlike the static table above, these lambdas borrow the locals by reference. That holds
    // because the rows are called in this same scope; a vector returned or stored elsewhere would
    // refer to dead variables.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"zk_tdc_deinit", [] { return zk_tdc_deinit(); }},
        {"zk_tdc_start_measure", [] { return zk_tdc_start_measure(10); }},
        {"zk_tdc_interrupt", [] { return zk_tdc_interrupt(); }},
        {"zk_tdc_get_status", [&] { return zk_tdc_get_status(i_out); }},
        {"zk_tdc_set_complete_callback", [] { return zk_tdc_set_complete_callback(nullptr, nullptr); }},
        {"zk_tdc_get_format", [&] { return zk_tdc_get_format(&format); }},
        {"zk_tdc_get_binsize", [&] { return zk_tdc_get_binsize(&d_out); }},
        {"zk_twi_write", [&] { return zk_twi_write(0x50, text, 2, 0); }},
        {"zk_twi_read", [&] { return zk_twi_read(0x50, text, 2, 0); }},
        {"zk_twi_set_epot", [] { return zk_twi_set_epot(0, 0, 1); }},
        {"zk_tdc_open_pipe", [] { return zk_tdc_open_pipe(4096); }},
        {"zk_tdc_close_pipe", [] { return zk_tdc_close_pipe(); }},
        {"zk_tdc_alloc_buffer", [&] { return zk_tdc_alloc_buffer(16, &buffer); }},
        {"zk_tdc_alloc_buffer_v", [&] { return zk_tdc_alloc_buffer_v(64, &buffer); }},
        {"zk_tdc_dealloc_buffer", [] { return zk_tdc_dealloc_buffer(); }},
        {"zk_tdc_get_next_data", [&] { return zk_tdc_get_next_data(text); }},
        {"zk_tdc_get_next_data_b", [&] { return zk_tdc_get_next_data_b(text); }},
        {"zk_tdc_get_events_count", [&] { return zk_tdc_get_events_count(i_out); }},
        {"zk_tdc_get_statistics", [&] { return zk_tdc_get_statistics(&statistics); }},
        {"zk_tdc_open_histo_pipe", [] { return zk_tdc_open_histo_pipe(0, 16, 0, 1); }},
        {"zk_tdc_open_histo_pipe_b", [] { return zk_tdc_open_histo_pipe_b(0, 16, 3, 1, nullptr, dummy_provider); }},
        {"zk_tdc_close_histo_pipe", [] { return zk_tdc_close_histo_pipe(); }},
        {"zk_tdc_get_next_histo", [&] { return zk_tdc_get_next_histo(&buffer); }},
        {"zk_tdc_get_next_histo_b", [&] { return zk_tdc_get_next_histo_b(&buffer, 5); }},
    };
    for (const auto& c : calls) EXPECT_EQ(c.second(), -10) << c.first;
}

// Each way of initializing must report its own failure code and leave nothing behind. The two
// deinit calls have to come last, because they look for what the failed inits might have left.
TEST(CInterfaceWithoutDevice, inits_fail_cleanly_and_register_nothing) {
    // A file that cannot be opened is a bad configuration file.
    EXPECT_EQ(zk_tdc_init_inifile("no-such-file.ini"), -9);
    // The second argument does not change the outcome: the missing file still decides, with the
    // same -9 as in the plain form.
    EXPECT_EQ(zk_tdc_init_inifile_override("no-such-file.ini", -1), -9);
    EXPECT_EQ(zk_tdc_init("no-such-file.ini"), -9);
    // No lines give an empty configuration, which names no device count.
    const char* const lines[] = {nullptr};
    // The list ends at its null pointer, here the very first element. The -10 comes from an init
    // this time, so the code alone does not tell a caller whether a handle was unknown or the
    // configuration lacked a device count.
    EXPECT_EQ(zk_tdc_init_with_config_lines(lines), -10);
    // A device half registered by one of the inits would be found here, under handle 0 or as the
    // single device, and the answer would not be -10.
    EXPECT_EQ(zk_tdc_deinit2(0), -10);
    EXPECT_EQ(zk_tdc_deinit(), -10);
}

TEST(CInterfaceOverrides, ids_are_reused_and_unknown_ids_refused) {
    // The test compares ids with each other and not with fixed numbers, so it does not depend on
    // the first one being 0.
    const int first = zk_tdc_overrides_create();
    const int second = zk_tdc_overrides_create();
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(zk_tdc_overrides_add_entry(first, "TDC", "ConfVsn", "1"), 0);
    // A null section name is refused with -51 although the id is valid, which keeps it apart from
    // the -99 for an unknown id.
    EXPECT_EQ(zk_tdc_overrides_add_entry(first, nullptr, "ConfVsn", "1"), -51);
    EXPECT_EQ(zk_tdc_overrides_close(first), 0);
    // A closed id is handed out again before a higher one. With first 0 and second 1, closing 0
    // makes the next create answer 0, not 2.
    EXPECT_EQ(zk_tdc_overrides_create(), first);
    EXPECT_EQ(zk_tdc_overrides_add_entry(9999, "TDC", "ConfVsn", "1"), -99);
    EXPECT_EQ(zk_tdc_overrides_close(9999), -99);
    // The id was opened a second time above, so it needs this second close. Both ids are free
    // again when the test ends.
    EXPECT_EQ(zk_tdc_overrides_close(first), 0);
    EXPECT_EQ(zk_tdc_overrides_close(second), 0);
}

TEST(CInterfaceDiagnostics, error_texts_reach_the_caller_with_their_nul) {
    // zk_get_err_msg is given no size, so the caller must provide enough room. The first text
    // below has 62 characters and fills these 63 bytes exactly with its NUL.
    char buf[63];
    // With no zero byte in the buffer beforehand, a text copied without its NUL would run on into
    // the x characters and fail the comparison.
    std::memset(buf, 'x', sizeof buf);
    zk_get_err_msg(-5, buf);
    EXPECT_STREQ(buf, "Device with a given serial number is not found or already open");
    zk_get_err_msg(-95, buf);
    EXPECT_STREQ(buf, "Unknown error");
    zk_get_err_msg(-9001, buf);
    EXPECT_STREQ(buf, "Unknown error");
    // Positive codes have texts as well, not only the negative ones.
    zk_get_err_msg(3, buf);
    EXPECT_STREQ(buf, "Buffer full");
    zk_get_err_msg(-10, nullptr); // a null buffer is left alone
}

TEST(CInterfaceDiagnostics, version_and_logger_filter) {
    int version[3] = {};
    zk_tdc_config_get_library_version(version);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[1], 3017);
    EXPECT_EQ(version[2], 5);
    // Has no result to compare; the test only needs the call to return with a null array.
    zk_tdc_config_get_library_version(nullptr);
    EXPECT_EQ(zk_dbg_set_logger_filter("x"), -9000);
    // No device is open, yet the answer is -9000 and not the -10 for an unknown handle: the filter
    // is refused whatever the handle.
    EXPECT_EQ(zk_dbg_set_logger_filter2(0, "x"), -9000);
}

TEST(CInterfaceDiagnostics, logger_is_installed_even_for_an_unknown_handle) {
    static std::string seen;
    zk_logger logger{};
    logger.callback = [](void*, const char*, const char*) {};
    // This export is left out of the table of handle-based calls because it answers 0 for a handle
    // nobody opened, where those answer -10.
    EXPECT_EQ(zk_dbg_set_logger2(42, &logger), 0);
    EXPECT_EQ(zk_dbg_set_logger(nullptr), 0);
}

// The value is kept in 64 bits so that one row type serves both word widths. word_bytes is the
// width the call is told, which may also be one it does not support, such as 2 or 0.
struct MarkerCase {
    int index;
    int64_t value;
    int word_bytes;
    int expected;
};

// The rows pin the table to -4 at index 0, -6 at index 1 and -5 at index 2, for 4-byte and 8-byte
// words alike. A marker tested under another index, such as -4 under 2, must give 0.
TEST(CInterfaceDiagnostics, is_event_compares_against_the_stream_markers) {
    const MarkerCase cases[] = {
        {0, -4, 4, 1},
        {1, -6, 4, 1},
        {2, -5, 4, 1},
        {2, -4, 4, 0},
        {0, -4, 8, 1},
        {1, -6, 8, 1},
        {2, -5, 8, 1},
        {1, -5, 8, 0},
        {2, -5, 2, 0},
        {2, -5, 0, 0},
        // Indexes outside the table are never a marker.
        {3, -5, 4, 0},
        {-1, -5, 4, 0},
        {1000000, -5, 8, 0},
    };
    for (const auto& c : cases) {
        // Narrowing keeps the small negative values: -4 becomes 0xFFFFFFFC here and stays
        // 0xFFFFFFFFFFFFFFFC in the 64-bit copy.
        int32_t word32 = static_cast<int32_t>(c.value);
        const int64_t word64 = c.value;
        // Widths other than 8 point to the 32-bit copy, so the rows with 2 and 0 still pass a
        // valid word holding -5. Their 0 then comes from the width, not from the pointer or the
        // value.
        const void* word = c.word_bytes == 8 ? static_cast<const void*>(&word64) : static_cast<const void*>(&word32);
        EXPECT_EQ(zk_tdc_is_event(c.index, word, c.word_bytes), c.expected)
            << "index " << c.index << " value " << c.value << " bytes " << c.word_bytes;
    }
    // 0xFFFFFFFB is -5 as a 32-bit word.
    const uint32_t raw = 0xFFFFFFFBu;
    EXPECT_EQ(zk_tdc_is_event(2, &raw, 4), 1);
    // Index and width are the ones that matched just before, so the null word alone must turn the
    // answer into 0.
    EXPECT_EQ(zk_tdc_is_event(2, nullptr, 4), 0);
}

} // namespace
