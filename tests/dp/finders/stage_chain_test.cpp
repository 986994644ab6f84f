/*
 * Runs the same checks on each stage in a shared list, so that a stage added there is covered
 * without a new test. A factory builds the stage in front of a recording sink. The tests then
 * check its description, its forwarding of operations it has no work for, and the description of a
 * chain made of the listed stages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dp/finders/support/RecordingSink.h"
#include "dp/finders/support/StageFactories.h"

using Calls = std::vector<std::string>;

namespace {

class EveryStage : public ::testing::TestWithParam<finders::NamedStage> {};

// The description is built from the head towards the end, so the sink's own text must come last.
TEST_P(EveryStage, describes_itself_by_its_label_then_the_rest_of_the_chain) {
    const auto& s = GetParam();
    auto stage = s.make(std::make_unique<finders::RecordingSink>());
    EXPECT_EQ(stage->describe(), std::string(s.label) + "[recording sink]");
}

// Everything but the raw hits passes each of these stages as it came.
TEST_P(EveryStage, passes_on_what_it_does_not_act_on) {
    // The sink is moved into the stage, so a plain pointer is kept to read the record afterwards;
    // the stage must outlive that use.
    const auto& s = GetParam();
    auto sink = std::make_unique<finders::RecordingSink>();
    finders::RecordingSink* calls = sink.get();
    auto stage = s.make(std::move(sink));

    stage->flim_line_end();
    stage->scale_pixel(dp::PixelFactor{1, 2, 0.5});
    stage->set_pixel(dp::PixelValue{1, 2, 3});
    stage->flim_pixel_group();
    stage->flim_mark();
    stage->pixel_timer_overflow();
    stage->line_end_with_lsb(1);
    stage->line_end_with_msb(2);
    stage->pixel_begin_with_lsb(3);
    stage->pixel_begin_with_msb(4);
    stage->accept_weighted(dp::WeightedDataElement{1, 2, 3, 4});
    stage->accept_line_data(5);
    stage->line_end();
    stage->line_start();
    stage->frame_end();
    stage->frame_start();
    stage->connection_lost();
    stage->accept_ram_data(dp::RamDataElement{1, 2});
    stage->put_stat_value(dp::StatValue{3, 4});
    // The first two fields, 1 and 2, appear in the expected string as the fifth and fourth
    // arguments of dld(), so distinct values show a swap of the two.
    stage->accept_dld(dp::DldDataElement{1, 2, 300, 4, 5, 6});
    const dp::DldDataElement four[4] = {
        {0, 0, 1, 0, 0, 0}, {0, 0, 2, 0, 0, 0}, {0, 0, 3, 0, 0, 0}, {0, 0, 4, 0, 0, 0}};
    // The sink records the array as four single elements, so the sums 1 to 4 show that none was
    // lost or reordered.
    stage->accept_dld4(four);
    stage->set_subdevice(7);
    stage->subdevice_number_follows();
    stage->sign_counter_rising_edge();
    stage->sign_counter_falling_edge();
    stage->dummy_nop();
    stage->master_reset();
    stage->millisecond_tick();
    stage->ram_begin();
    stage->stat_begin();
    stage->start_measure();
    stage->nop();
    // No raw hit was sent, so a stage that holds hits has nothing to flush into the list. A stage
    // that fills in its own hit counts reports zeros too, so one expected list fits both kinds.
    stage->end_of_measure(dp::EndOfMeasureValues{{0, 0, 0, 0}});

    const Calls expected{"flim_line_end",
                         "scale_pixel",
                         "set_pixel",
                         "flim_pixel_group",
                         "flim_mark",
                         "pixel_timer_overflow",
                         "line_end_with_lsb",
                         "line_end_with_msb",
                         "pixel_begin_with_lsb",
                         "pixel_begin_with_msb",
                         "accept_weighted",
                         "accept_line_data",
                         "line_end",
                         "line_start",
                         "frame_end",
                         "frame_start",
                         "connection_lost",
                         "accept_ram_data",
                         "put_stat_value",
                         finders::dld(300, 4, 5, 2, 1, 6),
                         finders::dld(1, 0, 0),
                         finders::dld(2, 0, 0),
                         finders::dld(3, 0, 0),
                         finders::dld(4, 0, 0),
                         "set_subdevice",
                         "subdevice_number_follows",
                         "sign_counter_rising_edge",
                         "sign_counter_falling_edge",
                         "dummy_nop",
                         "master_reset",
                         "millisecond_tick",
                         "ram_begin",
                         "stat_begin",
                         "start_measure",
                         "nop",
                         finders::end_of_measure(0, 0, 0, 0)};
    // One comparison of the full list catches a lost call, a doubled one and a changed order.
    EXPECT_EQ(calls->calls, expected);
}

// The name from the list becomes part of the test's name, so gtest needs it to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EveryStage, ::testing::ValuesIn(finders::kStages),
                         [](const auto& info) { return std::string(info.param.name); });

// The chain grows from its end: each factory takes the chain so far and puts a new stage in front.
// The label is therefore put before the expected text, and the last stage in the list describes
// itself first.
TEST(StageChain, stages_in_a_row_describe_the_whole_chain) {
    std::unique_ptr<dp::iDataElementAcceptor> head = std::make_unique<finders::RecordingSink>();
    std::string expected = "[recording sink]";
    for (const auto& s : finders::kStages) {
        // Moving head hands the existing chain to the new stage, which then becomes the head.
        head = s.make(std::move(head));
        expected = s.label + expected;
    }
    EXPECT_EQ(head->describe(), expected);
}

} // namespace
