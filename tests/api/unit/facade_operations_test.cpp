/*
 * Goes through the remaining operations of the facade: status, measurement, corrections, pipes,
 * configuration and intensity calibration. A test sets an answer in parts.dld, calls the facade
 * and checks that the code and outputs come through, or that the arguments arrived in the fake.
 * Several checks preload an output with an odd value to prove that a failing call leaves it alone.
 * The meaning of a return value differs between operations, since some give 0 for success, one
 * gives 1, and the pipe calls give an id.
 */
#include <gtest/gtest.h>

#include "FakeDevice.h"

TEST_F(FacadeTest, status_reports_idle_and_refuses_other_answers) {
    open();
    int status = -1;
    EXPECT_EQ(facade->get_status(&status), 0);
    EXPECT_EQ(status, 1);
    parts.dld.idle = 0;
    EXPECT_EQ(facade->get_status(&status), 0);
    EXPECT_EQ(status, 0);
    // The status must be 0 or 1. For a 2 the facade returns an error and does not write the
    // output, so status keeps its 7.
    parts.dld.idle = 2;
    status = 7;
    EXPECT_EQ(facade->get_status(&status), -9000);
    EXPECT_EQ(status, 7);
}

TEST_F(FacadeTest, device_results_pass_unchanged) {
    open();
    // One fake result serves the whole group below; the format and bin size calls have result
    // fields of their own.
    parts.dld.result = -42;
    double bin = 0;
    zk_tdc_format format{};
    zk3du_t binning{};
    zk_dld_roi_t roi{};
    EXPECT_EQ(facade->start_measure(10), -42);
    EXPECT_EQ(facade->interrupt(), -42);
    EXPECT_EQ(facade->set_common_shift(3), -42);
    EXPECT_EQ(facade->set_modulo(3), -42);
    EXPECT_EQ(facade->set_blob("x"), -42);
    EXPECT_EQ(facade->set_hardware_binning(binning), -42);
    EXPECT_EQ(facade->get_hardware_binning(&binning), -42);
    EXPECT_EQ(facade->set_roi(roi), -42);
    EXPECT_EQ(facade->get_roi(&roi), -42);
    parts.dld.format_result = -10;
    EXPECT_EQ(facade->get_format(&format), -10);
    parts.dld.binsize_result = -90;
    EXPECT_EQ(facade->get_binsize(&bin), -90);
    // Operations that report 0 whatever the device does.
    EXPECT_EQ(facade->set_flim_scanner(1, 2, 3, 4, 5, nullptr), 0);
    EXPECT_EQ(facade->set_flim_scanner_ex(1, 2, 3, 4, 5, nullptr, 1), 0);
    EXPECT_EQ(facade->zero_master_reset_counter(), 0);
    EXPECT_EQ(facade->set_complete_callback(nullptr, nullptr), 0);
    EXPECT_EQ(facade->get_blob(), "trel30");
}

TEST_F(FacadeTest, iteration_number_answers_one_when_accepted) {
    open();
    // Here 1 means accepted and 0 refused, the reverse of the usual convention where 0 is success.
    EXPECT_EQ(facade->set_iteration_number(5), 1);
    parts.dld.iteration_accepted = false;
    EXPECT_EQ(facade->set_iteration_number(5), 0);
}

TEST_F(FacadeTest, start_simulation_parameters) {
    open();
    EXPECT_EQ(facade->set_start_sim_params(1, 2, 3, 4, 5, 6), 0);
    parts.dld.start_sim_accepted = false;
    EXPECT_EQ(facade->set_start_sim_params(1, 2, 3, 4, 5, 6), -61);

    int a = 0, c = 0, f = 0;
    // Null outputs are skipped without shifting the others: the fake's values rise from 10 by
    // position, so the third is 12 and the sixth is 15.
    EXPECT_EQ(facade->get_start_sim_params(&a, nullptr, &c, nullptr, nullptr, &f), 0);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(c, 12);
    EXPECT_EQ(f, 15);
}

TEST_F(FacadeTest, corrections_are_copied_both_ways) {
    open();
    const int values[] = {1, -2, 3};
    // The mask argument is split into eight bytes, lowest first: 0x0201 gives masks[0] = 0x01 and
    // masks[1] = 0x02.
    EXPECT_EQ(facade->set_corrections(3, values, 0x0201), 0);
    EXPECT_EQ(parts.dld.shifts, (std::vector<int>{1, -2, 3}));
    ASSERT_EQ(parts.dld.masks.size(), 8u);
    EXPECT_EQ(parts.dld.masks[0], 0x01);
    EXPECT_EQ(parts.dld.masks[1], 0x02);
    // A null pointer is accepted with a count of 0, and the shifts set before are replaced by an
    // empty list.
    EXPECT_EQ(facade->set_corrections(0, nullptr, 0), 0);
    EXPECT_TRUE(parts.dld.shifts.empty());
    EXPECT_TRUE(parts.dld.masks.empty()); // 0: no masks handed on

    int count = 0;
    int out[3] = {};
    EXPECT_EQ(facade->get_corrections(&count, out), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[1], -6);
    EXPECT_EQ(facade->get_corrections(nullptr, nullptr), 0);
    parts.dld.corrections_result = -40;
    // On a failure the count is not written, so the 9 must survive.
    count = 9;
    EXPECT_EQ(facade->get_corrections(&count, out), -40);
    EXPECT_EQ(count, 9);
}

TEST_F(FacadeTest, modulo_and_counters) {
    open();
    unsigned modulo = 0;
    EXPECT_EQ(facade->get_modulo(&modulo), 0);
    EXPECT_EQ(modulo, 77u);
    EXPECT_EQ(parts.dld.modulo_start_period_seen, 0u); // a scratch start period was given

    zk_flim_counters_t counters{};
    EXPECT_EQ(facade->flim_get_counters(&counters), 0);
    EXPECT_EQ(counters.frames, 3u);
}

TEST_F(FacadeTest, i2c_without_a_master) {
    open();
    const uint8_t data[2] = {1, 2};
    uint8_t buffer[2] = {};
    EXPECT_EQ(facade->twi_write(0x50, data, 2, 1), -70);
    EXPECT_EQ(facade->twi_read(0x50, buffer, 2, 0), -70);
    EXPECT_EQ(facade->twi_set_epot(0, 0, 0x12), -70);
}

TEST_F(FacadeTest, pipes_open_only_while_idle) {
    open();
    zk_pipe_used_mem_callbacks_params_t record{};
    parts.dld.idle = 0;
    // The valid record shows that the refusal comes from the busy device alone; the same call
    // succeeds once idle is 1 again.
    EXPECT_EQ(facade->pipe_open(ZK_PIPE_USED_MEM_CALLBACKS, &record), -11);
    EXPECT_EQ(facade->open_histo_pipe(udps::LegacyHistoParams{}), -11);
    EXPECT_EQ(facade->open_histo_pipe_ext(udps::LegacyHistoParamsExt{}), -11);
    parts.dld.idle = 1;
    // A result of 0 or more is the new pipe's id, so 0 and then 1 are the first two pipes and not
    // a success followed by an error.
    EXPECT_EQ(facade->pipe_open(ZK_PIPE_USED_MEM_CALLBACKS, &record), 0);
    EXPECT_EQ(facade->pipe_open(ZK_PIPE_USED_MEM_CALLBACKS, &record), 1);
    // A callback pipe whose record pointer is null is refused.
    const zk_pipe_user_callbacks_params_t* no_record = nullptr;
    // The argument is the address of the record pointer. It is valid itself, and the null sits one
    // level deeper. The failed attempt uses up no id, as the 2 below shows.
    EXPECT_EQ(error_of([&] { facade->pipe_open(ZK_PIPE_USER_CALLBACKS, &no_record); }).first, -7);
    // The old interface's histogram pipe takes the next id.
    EXPECT_EQ(facade->open_histo_pipe(udps::LegacyHistoParams{}), 2);

    EXPECT_EQ(facade->pipe_close(1), 0);
    // Closing an unknown id counts as success, while reading from one gives -10.
    EXPECT_EQ(facade->pipe_close(99), 0);
    void* buffer = nullptr;
    EXPECT_EQ(facade->pipe_read(99, &buffer, 0), -10);
}

TEST_F(FacadeTest, the_old_buffer_operations_are_not_offered) {
    open();
    void* address = nullptr;
    int count = 0;
    statistics_t statistics{};
    // This facade answers with a code for the calls that DeviceDescriptorDeprecated implements.
    EXPECT_EQ(facade->alloc_buffer(&address, 1024), -9000);
    EXPECT_EQ(facade->get_events_count(&count), -9000);
    EXPECT_EQ(facade->get_statistics(&statistics), -9000);
}

TEST_F(FacadeTest, configuration_keys_and_the_device_interface) {
    open({{"TDC:GPX_Mode", "R"}});
    EXPECT_EQ(facade->config_get_key("TDC:GPX_Mode", "I"), "R");
    EXPECT_EQ(facade->config_get_key("TDC:Missing", "fallback"), "fallback");

    uint64_t flag = 0;
    void* device = nullptr;
    EXPECT_EQ(facade->get_device_interface(&flag, &device), 0);
    EXPECT_EQ(flag, 1u);
    // The inner cast matters: the address handed out is that of the iDLD base, which may differ
    // from the address of the fake object, and a client can cast it back to iDLD only.
    EXPECT_EQ(device, static_cast<void*>(static_cast<device::iDLD*>(&parts.dld)));
}

namespace {

// An image 3 wide and 2 high, stored row by row, so the second row starts with 4. The returned
// record points into this object, which must stay alive while the image is read.
class FakeCalibration : public api::iIntensityCalibration {
public:
    std::vector<float> values{1, 2, 3, 4, 5, 6};
    bool loaded = true;
    FloatImage get_float() override { return {&values, 3, 2, loaded}; }
};

} // namespace

TEST_F(FacadeTest, intensity_calibration_is_copied_row_by_row) {
    // The test keeps its own share so that it can change loaded after the facade has been built.
    auto calibration = std::make_shared<FakeCalibration>();
    std::string file;
    int normalize = -1;
    // The third argument is the loader. It notes what the facade asks for and returns the shared
    // fake; it captures locals by reference, so they must live as long as it may be called.
    facade = std::make_unique<api::DeviceDescriptor>(config_of({{"DLD:CalIntensNormalize", "1"}}), parts.factory(),
                                                     [&](const std::string& name, int n) {
                                                         file = name;
                                                         normalize = n;
                                                         return calibration;
                                                     });
    // The one key passed here sets normalize to 1; the file name comes from elsewhere in the
    // defaults.
    EXPECT_EQ(file, "cal_i.tif");
    EXPECT_EQ(normalize, 1);

    float buffer[8] = {};
    size_t total = 0;
    int width = 0;
    // The capacity is 4 * 4 + 3 = 19 bytes. Whole floats are copied, so four arrive, the three
    // spare bytes stay unused and buffer[4] remains 0. total still tells the full size, 6 * 4 =
    // 24.
    EXPECT_EQ(facade->get_intens_cal_f(buffer, 4 * sizeof(float) + 3, &total, &width), 0);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(total, 24u);
    EXPECT_EQ(buffer[3], 4.0f);
    EXPECT_EQ(buffer[4], 0.0f);
    // A null buffer of size 0 asks for the size alone, and the width may be left out.
    EXPECT_EQ(facade->get_intens_cal_f(nullptr, 0, &total, nullptr), 0);

    // The loaded state is read at each call, not remembered from construction, so clearing it now
    // makes the next call fail and leaves total at 99.
    calibration->loaded = false;
    total = 99;
    EXPECT_EQ(facade->get_intens_cal_f(buffer, sizeof buffer, &total, &width), -110);
    EXPECT_EQ(total, 99u);
}

TEST_F(FacadeTest, without_a_calibration_file_there_is_no_calibration) {
    open();
    size_t total = 5;
    // The code is the same -110 as for a calibration that is present but not loaded, and again
    // total is not written.
    EXPECT_EQ(facade->get_intens_cal_f(nullptr, 0, &total, nullptr), -110);
    EXPECT_EQ(total, 5u);
}
