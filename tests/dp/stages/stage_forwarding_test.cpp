/*
 * Runs the same checks over a table of stages, so that behaviour they have in common is tested in
 * one place. The table holds factories; a test asks each one for a stage that ends in a recorder,
 * drives it through the common interface and compares the recorder's call list or the chain's
 * description. The checks cover the description text, the passing of control calls in order, and
 * the splitting of groups of four. A new stage joins all of these loops by getting an entry in the
 * table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dp/stages/support/StageFactory.h"

using namespace stage_tests;

namespace {

using Calls = std::vector<std::string>;

// Calls every operation once that carries no element the stages change.
void drive_signs(dp::iDataElementAcceptor& stage) {
    // The order must match kSignCalls entry for entry, so a call added or moved here needs the
    // same change there. The element calls are left out because some stages convert or drop them,
    // which would give each stage a different expected list.
    stage.start_measure();
    stage.flim_line_end();
    stage.scale_pixel(dp::PixelFactor{1, 2, 0.5});
    stage.set_pixel(dp::PixelValue{1, 2, 3});
    stage.flim_pixel_group();
    stage.flim_mark();
    stage.pixel_timer_overflow();
    stage.line_end_with_lsb(1);
    stage.line_end_with_msb(2);
    stage.pixel_begin_with_lsb(3);
    stage.pixel_begin_with_msb(4);
    stage.line_end();
    stage.line_start();
    stage.frame_end();
    stage.frame_start();
    stage.put_stat_value(dp::StatValue{5, 6});
    stage.set_subdevice(9);
    stage.subdevice_number_follows();
    stage.sign_counter_rising_edge();
    stage.sign_counter_falling_edge();
    stage.dummy_nop();
    stage.master_reset();
    stage.millisecond_tick();
    stage.ram_begin();
    stage.stat_begin();
    stage.nop();
    stage.end_of_measure(dp::EndOfMeasureValues{{1, 2, 3, 4}});
    stage.connection_lost();
}

// What the recorder notes for drive_signs. A number after a name is the argument, so a stage that
// swapped the LSB and MSB calls or altered their byte would fail. For the statistic only the index
// 5 is noted, and the arguments of scale_pixel, set_pixel and end_of_measure are not noted at all:
// those calls are checked for arrival and order, not for content.
const Calls kSignCalls = {"start_measure",
                          "flim_line_end",
                          "scale_pixel",
                          "set_pixel",
                          "flim_pixel_group",
                          "flim_mark",
                          "pixel_timer_overflow",
                          "line_end_with_lsb 1",
                          "line_end_with_msb 2",
                          "pixel_begin_with_lsb 3",
                          "pixel_begin_with_msb 4",
                          "line_end",
                          "line_start",
                          "frame_end",
                          "frame_start",
                          "stat 5",
                          "set_subdevice 9",
                          "subdevice_number_follows",
                          "sign_counter_rising_edge",
                          "sign_counter_falling_edge",
                          "dummy_nop",
                          "master_reset",
                          "millisecond_tick",
                          "ram_begin",
                          "stat_begin",
                          "nop",
                          "end_of_measure",
                          "connection_lost"};

// One row of the table: the name marks a failure in the trace, and the label is the exact text the
// stage must put in front of the recorder's own description, arrow and spaces included.
struct StageCase {
    const char* name;
    // Returns the interface pointer so that stages of unrelated types fit into one table. The
    // record handed in must outlive the stage, because the recorder at its end keeps a reference
    // to it.
    std::function<std::unique_ptr<dp::iDataElementAcceptor>(RecordingAcceptor::Record&)> make;
    std::string label;
};

// Calibration images that do not exist: the calibration stages then change
// nothing.
const std::vector<StageCase>& stage_cases() {
    // Built on the first call and shared by the tests afterwards. It holds no stage, only the
    // means to make one, so no state carries over from one test to the next.
    static const std::vector<StageCase> cases = {
        {"format splitter", [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoFormatSplitter>(r); },
         "[format splitter] -> "},
        {"dld pixel from ram data",
         [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoDldPixelFromRamData>(r); },
         "[dld pixel from ram data] -> "},
        {"camera pixel", [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoCameraPixels>(r); },
         "[camera pixel] -> "},
        {"flim",
         [](auto& r) {
             // Built directly, since this stage is not a decorator template that make_stage could
             // take.
             return std::make_unique<dp::DataElementAcceptorDecoFlim>(std::make_unique<RecordingAcceptor>(r),
                                                                      vocabulary::FlimScanSettings{});
         },
         "[flim] -> "},
        {"modulo",
         [](auto& r) {
             // The modulo counts thirty-seconds of a bin, so 3200 is a period of 100 bins.
             return make_stage<dp::one::DataElementAcceptorDecoModuloApplier>(r, [](auto& p) { p.modulo = 3200; });
         },
         "[modulo] -> "},
        {"shift", [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoShift>(r); }, "[shift] -> "},
        {"soft time binning",
         [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoSoftTimeBinningApplier>(r); },
         "[soft time binning] -> "},
        {"transform", [](auto& r) { return make_stage<dp::one::DataElementAcceptorDecoTransformation>(r); },
         "[transform] -> "},
        {"time calib",
         [](auto& r) {
             return make_stage<dp::one::DataElementAcceptorDecoTimeCalibration>(r, [](auto& p) {
                 p.file_name = "no_such_cal_time.tif";
             });
         },
         "[time calib] -> "},
        {"xy calib",
         [](auto& r) {
             return make_stage<dp::one::DataElementAcceptorDecoXYCalibration>(r, [](auto& p) {
                 p.x_file_name = "no_such_cal_x.tif";
                 p.y_file_name = "no_such_cal_y.tif";
             });
         },
         "[xy calib] -> "},
    };
    return cases;
}

} // namespace

TEST(StageDescription, each_stage_names_itself_before_the_rest_of_the_chain) {
    for (const StageCase& c : stage_cases()) {
        SCOPED_TRACE(c.name);
        RecordingAcceptor::Record record;
        const auto stage = c.make(record);
        EXPECT_EQ(stage->describe(), c.label + "[recorder]");
    }
}

TEST(StageDescription, stages_in_a_row_describe_the_whole_chain_head_first) {
    RecordingAcceptor::Record record;
    Param<dp::one::DataElementAcceptorDecoShift> shift{};
    // The chain is built from its tail, because each Param must already own the next stage when
    // its own stage is made: camera pixel first, then shift, then modulo as the head.
    shift.next = make_stage<dp::one::DataElementAcceptorDecoCameraPixels>(record);
    Param<dp::one::DataElementAcceptorDecoModuloApplier> modulo{};
    // A Param owns its next stage through a unique_ptr and so can only be moved; shift is spent
    // after this line.
    modulo.next = std::make_unique<Stage<dp::one::DataElementAcceptorDecoShift>>(std::move(shift));
    modulo.modulo = 32;
    const Stage<dp::one::DataElementAcceptorDecoModuloApplier> head(std::move(modulo));
    EXPECT_EQ(head.describe(), "[modulo] -> [shift] -> [camera pixel] -> [recorder]");
}

TEST(StageForwarding, control_signs_and_scan_marks_pass_every_stage_unchanged_and_in_order) {
    for (const StageCase& c : stage_cases()) {
        SCOPED_TRACE(c.name);
        RecordingAcceptor::Record record;
        const auto stage = c.make(record);
        drive_signs(*stage);
        // The whole list is compared, so a call that is repeated, added or out of place fails just
        // as a missing one does.
        EXPECT_EQ(record.calls, kSignCalls);
    }
}

TEST(StageForwarding, four_element_forms_reach_the_next_stage_one_element_at_a_time) {
    for (const StageCase& c : stage_cases()) {
        SCOPED_TRACE(c.name);
        RecordingAcceptor::Record record;
        const auto stage = c.make(record);
        const dp::DldDataElement dlds[4] = {dld(1, 1, 1), dld(2, 2, 2), dld(3, 3, 3), dld(4, 4, 4)};
        const dp::TdcDataElement tdcs[4] = {tdc(1), tdc(2), tdc(3), tdc(4)};
        stage->accept_dld4(dlds);
        stage->accept_tdc4(tdcs);
        // A group passed on whole would be noted as a single "dld4" or "tdc4", so eight single
        // entries show that the stage took both groups apart. Values are not compared, since a
        // stage may rewrite them.
        EXPECT_EQ(record.calls, Calls({"dld", "dld", "dld", "dld", "tdc", "tdc", "tdc", "tdc"}));
    }
}
