#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "device/fpga/FpgaCapabilities.h"
#include "dp/InitError.h"
#include "dp/chain/iDataElementAcceptor.h"
#include "dp/signs/ControlSignAcceptors.h"
#include "dp/signs/ControlSignTables.h"
#include "dp/unpack/iUnpacker.h"
#include "vocabulary/words/ControlSignNames.h"

namespace names = vocabulary::ControlSignNames;

namespace {

using Calls = std::vector<std::string>;

// A chain head that writes every operation it receives into a shared log.
class RecordingChain final : public dp::iDataElementAcceptor {
public:
    // The log is held by reference and belongs to the caller, so it has to outlive the recorder.
    explicit RecordingChain(Calls& log) : log_(log) {}

    // The data operations are logged as well as the sign operations, so a handler that makes an
    // extra call shows up as an extra entry.
    void flim_line_end() override { log_.push_back("flim_line_end"); }
    void scale_pixel(const dp::PixelFactor&) override { log_.push_back("scale_pixel"); }
    void set_pixel(const dp::PixelValue&) override { log_.push_back("set_pixel"); }
    void flim_pixel_group() override { log_.push_back("flim_pixel_group"); }
    void flim_mark() override { log_.push_back("flim_mark"); }
    void pixel_timer_overflow() override { log_.push_back("pixel_timer_overflow"); }
    void line_end_with_lsb(uint8_t) override { log_.push_back("line_end_with_lsb"); }
    void line_end_with_msb(uint8_t) override { log_.push_back("line_end_with_msb"); }
    void pixel_begin_with_lsb(uint8_t) override { log_.push_back("pixel_begin_with_lsb"); }
    void pixel_begin_with_msb(uint8_t) override { log_.push_back("pixel_begin_with_msb"); }
    void accept_weighted(const dp::WeightedDataElement&) override { log_.push_back("accept_weighted"); }
    void accept_line_data(uint32_t) override { log_.push_back("accept_line_data"); }
    void line_end() override { log_.push_back("line_end"); }
    void line_start() override { log_.push_back("line_start"); }
    void frame_end() override { log_.push_back("frame_end"); }
    void frame_start() override { log_.push_back("frame_start"); }
    void connection_lost() override { log_.push_back("connection_lost"); }
    void accept_ram_data(const dp::RamDataElement&) override { log_.push_back("accept_ram_data"); }
    void put_stat_value(const dp::StatValue&) override { log_.push_back("put_stat_value"); }
    void accept_dld4(const dp::DldDataElement (&)[4]) override { log_.push_back("accept_dld4"); }
    void accept_tdc4(const dp::TdcDataElement (&)[4]) override { log_.push_back("accept_tdc4"); }
    void accept_dld(const dp::DldDataElement&) override { log_.push_back("accept_dld"); }
    void accept_tdc(const dp::TdcDataElement&) override { log_.push_back("accept_tdc"); }
    void set_subdevice(uint32_t) override { log_.push_back("set_subdevice"); }
    void subdevice_number_follows() override { log_.push_back("subdevice_number_follows"); }
    void sign_counter_rising_edge() override { log_.push_back("sign_counter_rising_edge"); }
    void sign_counter_falling_edge() override { log_.push_back("sign_counter_falling_edge"); }
    void dummy_nop() override { log_.push_back("dummy_nop"); }
    void master_reset() override { log_.push_back("master_reset"); }
    void millisecond_tick() override { log_.push_back("millisecond_tick"); }
    // The one operation logged with its argument values. The expected text "end_of_measure 0 0 0
    // 0" thus also checks that the handler passes four zeros.
    void end_of_measure(const dp::EndOfMeasureValues& v) override {
        log_.push_back("end_of_measure " + std::to_string(v.values[0]) + " " + std::to_string(v.values[1]) + " " +
                       std::to_string(v.values[2]) + " " + std::to_string(v.values[3]));
    }
    void ram_begin() override { log_.push_back("ram_begin"); }
    void stat_begin() override { log_.push_back("stat_begin"); }
    void start_measure() override { log_.push_back("start_measure"); }
    void nop() override { log_.push_back("nop"); }
    // Answers a query and is no operation on the stream, so it leaves no entry in the log.
    std::string describe() const override { return "[recording]"; }

private:
    Calls& log_;
};

// The unpacker's control interface, logging into the same log with a
// "control " prefix so that the order of chain and unpacker calls shows.
class RecordingControl final : public dp::iUnpackerControl {
public:
    explicit RecordingControl(Calls& log) : log_(log) {}

    // These methods take no arguments, unlike some chain methods of the same name. The prefix is
    // what keeps an entry such as "control line_end" apart from the chain's "line_end".
    void end_of_measure() override { log_.push_back("control end_of_measure"); }
    void start_measure() override { log_.push_back("control start_measure"); }
    void stat_begin() override { log_.push_back("control stat_begin"); }
    void ram_begin() override { log_.push_back("control ram_begin"); }
    void subdevice_number_follows() override { log_.push_back("control subdevice_number_follows"); }
    void line_start() override { log_.push_back("control line_start"); }
    void line_end() override { log_.push_back("control line_end"); }
    void pixel_begin_with_lsb() override { log_.push_back("control pixel_begin_with_lsb"); }
    void pixel_begin_with_msb() override { log_.push_back("control pixel_begin_with_msb"); }
    void line_end_with_lsb() override { log_.push_back("control line_end_with_lsb"); }
    void line_end_with_msb() override { log_.push_back("control line_end_with_msb"); }

private:
    Calls& log_;
};

// Runs one handler against fresh recorders and returns its calls in the order made. Because the
// log is new each time, nothing carries over from one handler to the next, and an empty result
// means that the handler called neither side.
Calls act(const dp::iControlSignAcceptor& handler) {
    Calls log;
    RecordingChain chain(log);
    RecordingControl control(log);
    handler.act(chain, control);
    return log;
}

// What each kind of sign does, chain first, then the unpacker.
const Calls kEndOfMeasure{"end_of_measure 0 0 0 0", "control end_of_measure"};
const Calls kStartMeasure{"start_measure", "control start_measure"};
const Calls kStatBegin{"stat_begin", "control stat_begin"};
const Calls kRamBegin{"ram_begin", "control ram_begin"};
const Calls kSubDeviceNumberFollow{"subdevice_number_follows", "control subdevice_number_follows"};
// This and the next five signs concern the chain alone, so their handlers must leave the unpacker
// untouched.
const Calls kMasterRst{"master_reset"};
const Calls kMillisecondTick{"millisecond_tick"};
const Calls kRisingEdge{"sign_counter_rising_edge"};
const Calls kFallingEdge{"sign_counter_falling_edge"};
const Calls kDummyNop{"dummy_nop"};
const Calls kNop{"nop"};
// The unpacker is told of a line start, not of a frame start: for it, a new frame begins like a
// new line.
const Calls kFrameStart{"frame_start", "control line_start"};
// Unlike a line end, a frame end is not passed on to the unpacker.
const Calls kFrameEnd{"frame_end"};
const Calls kLineStart{"line_start", "control line_start"};
const Calls kLineEnd{"line_end", "control line_end"};
// The four FLIM signs with LSB or MSB go to the unpacker only. The chain has methods of the same
// names that take a byte, and a handler that called them directly would add entries without the
// prefix.
const Calls kPixelBeginWithLsb{"control pixel_begin_with_lsb"};
const Calls kPixelBeginWithMsb{"control pixel_begin_with_msb"};
const Calls kLineEndWithLsb{"control line_end_with_lsb"};
const Calls kLineEndWithMsb{"control line_end_with_msb"};
// The handler makes no call at all, not even to the chain's pixel_timer_overflow. In the log it
// therefore looks the same as kNoAction, and the tests cannot tell these two apart.
const Calls kPixelTimerOverflow{};
const Calls kNoAction{};

using Column = std::array<Calls, 16>;

// The expected handler of codes 0 to 15, four codes a line.
const Column kDefaultOldSigns{
    kEndOfMeasure, kMasterRst,       kSubDeviceNumberFollow,
    kDummyNop,     kRisingEdge,      kFallingEdge,
    kNoAction,     kNoAction,        kNoAction,
    kNoAction,     kMillisecondTick, kStatBegin,
    kStartMeasure, kRamBegin,        kNop,
    kEndOfMeasure,
};
// Differs from the old signs in code 15 alone, which is kNop here instead of kEndOfMeasure.
const Column kDefaultNewSigns{
    kEndOfMeasure, kMasterRst, kSubDeviceNumberFollow, kDummyNop,  kRisingEdge,   kFallingEdge, kNoAction, kNoAction,
    kNoAction,     kNoAction,  kMillisecondTick,       kStatBegin, kStartMeasure, kRamBegin,    kNop,      kNop,
};
// Against the default column, codes 6 to 9 carry frame and line signs instead of no action, and
// codes 2 and 13, subdevice number and RAM begin, become kNop.
const Column kSrmOldSigns{
    kEndOfMeasure, kMasterRst, kNop,       kDummyNop,     kRisingEdge,      kFallingEdge,
    kFrameStart,   kFrameEnd,  kLineStart, kLineEnd,      kMillisecondTick, kStatBegin,
    kStartMeasure, kNop,       kNop,       kEndOfMeasure,
};
// As with the default columns, only code 15 changes between old and new signs.
const Column kSrmNewSigns{
    kEndOfMeasure, kMasterRst, kNop,       kDummyNop, kRisingEdge,      kFallingEdge,
    kFrameStart,   kFrameEnd,  kLineStart, kLineEnd,  kMillisecondTick, kStatBegin,
    kStartMeasure, kNop,       kNop,       kNop,
};
// Shares codes 0, 11, 12 and 14 with the other columns. Note the order of the halves: for line
// ends MSB comes first, at code 6, with LSB at 7, while for pixel begins LSB is at 8 and MSB at 9.
const Column kFlim{
    kEndOfMeasure,
    kNop,
    kNop,
    kPixelTimerOverflow,
    kNop,
    kNop,
    kLineEndWithMsb,
    kLineEndWithLsb,
    kPixelBeginWithLsb,
    kPixelBeginWithMsb,
    kNop,
    kStatBegin,
    kStartMeasure,
    kNop,
    kNop,
    kNop,
};

// Compares handlers by what they do, not by type, so two handlers with the same calls count as
// equal. The function has to return void, because ASSERT_NE leaves it with a plain return; that
// ends this comparison only, and the calling test goes on.
void expect_column(const dp::ControlSignTable& table, const Column& expected) {
    for (size_t code = 0; code < table.size(); ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        ASSERT_NE(table[code], nullptr);
        EXPECT_EQ(act(*table[code]), expected[code]);
    }
}

// A capability set with a control-sign table of its own (or, with `fill`
// unset, one that declines like every set the firmware has today).
class CapabilitiesWithSigns final : public device::Fpga_::CapabilitiesBase {
public:
    // Return true to have the filled slots used as the table, false to decline. An empty function
    // hands the call to the base class.
    std::function<bool(vocabulary::ControlSignNameSlots&)> fill;

    bool fill_control_signs(vocabulary::ControlSignNameSlots& names) const override {
        return fill ? fill(names) : CapabilitiesBase::fill_control_signs(names);
    }
};

} // namespace

TEST(ControlSignAcceptor, each_name_gives_the_handler_that_acts_on_chain_then_unpacker) {
    // Each case owns its name object but only refers to the expected calls, which are constants at
    // namespace scope and so outlive it.
    struct Case {
        const char* name;
        std::unique_ptr<names::iName> sign;
        const Calls& calls;
    };
    Case cases[] = {
        {"EndOfMeasure", std::make_unique<names::EndOfMeasure>(), kEndOfMeasure},
        {"StartMeasure", std::make_unique<names::StartMeasure>(), kStartMeasure},
        {"StatBegin", std::make_unique<names::StatBegin>(), kStatBegin},
        {"RamBegin", std::make_unique<names::RamBegin>(), kRamBegin},
        {"SubDeviceNumberFollow", std::make_unique<names::SubDeviceNumberFollow>(), kSubDeviceNumberFollow},
        {"MasterRst", std::make_unique<names::MasterRst>(), kMasterRst},
        {"MillisecondTick", std::make_unique<names::MillisecondTick>(), kMillisecondTick},
        {"SignCounterRisingEdge", std::make_unique<names::SignCounterRisingEdge>(), kRisingEdge},
        {"SignCounterFallingEdge", std::make_unique<names::SignCounterFallingEdge>(), kFallingEdge},
        {"DummyNop", std::make_unique<names::DummyNop>(), kDummyNop},
        {"Nop", std::make_unique<names::Nop>(), kNop},
        {"FrameStart", std::make_unique<names::FrameStart>(), kFrameStart},
        {"FrameEnd", std::make_unique<names::FrameEnd>(), kFrameEnd},
        {"LineStart", std::make_unique<names::LineStart>(), kLineStart},
        {"LineEnd", std::make_unique<names::LineEnd>(), kLineEnd},
        {"flim::PixelBeginWithLSB", std::make_unique<names::flim::PixelBeginWithLSB>(), kPixelBeginWithLsb},
        {"flim::PixelBeginWithMSB", std::make_unique<names::flim::PixelBeginWithMSB>(), kPixelBeginWithMsb},
        {"flim::LineEndWithLSB", std::make_unique<names::flim::LineEndWithLSB>(), kLineEndWithLsb},
        {"flim::LineEndWithMSB", std::make_unique<names::flim::LineEndWithMSB>(), kLineEndWithMsb},
        {"flim::PixelTimerOverflow", std::make_unique<names::flim::PixelTimerOverflow>(), kPixelTimerOverflow},
        {"NoAction", std::make_unique<names::NoAction>(), kNoAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handler = dp::make_control_sign_acceptor(*c.sign);
        // A null handler ends the whole test here, since the next line would dereference it.
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(act(*handler), c.calls);
    }
}

// Every mode is built with both settings of new_signs. For TDC and SRM the two columns differ in
// code 15; for FLIM both cases name the same column.
TEST(ControlSignTable, each_device_mode_maps_the_sixteen_codes_to_its_column) {
    struct Case {
        const char* mode;
        int device_type;
        bool new_signs;
        const Column& column;
    };
    const Case cases[] = {
        // Code 15 ends a measurement like code 0 unless the device has new signs.
        {"TDC, old signs", vocabulary::kDevTypeTDC, false, kDefaultOldSigns},
        {"TDC, new signs", vocabulary::kDevTypeTDC, true, kDefaultNewSigns},
        {"SRM, old signs", vocabulary::kDevTypeSRM, false, kSrmOldSigns},
        {"SRM, new signs", vocabulary::kDevTypeSRM, true, kSrmNewSigns},
        // FLIM never ends a measurement with code 15, whatever the setting.
        {"FLIM, old signs", vocabulary::kDevTypeFLIM, false, kFlim},
        {"FLIM, new signs", vocabulary::kDevTypeFLIM, true, kFlim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The null pointer stands for no capability set, so device type and setting alone decide.
        expect_column(dp::build_control_sign_table(c.device_type, c.new_signs, nullptr), c.column);
    }
}

// Besides nine named types, the list holds -1, 11 and 1000, so that a negative number and ones
// without a named constant here are shown to fall back to the default and not to fail.
TEST(ControlSignTable, every_type_but_flim_and_srm_takes_the_default_column) {
    // Unknown codes too: only FLIM and SRM have tables of their own.
    for (int type :
         {vocabulary::kDevTypeTDC, vocabulary::kDevType1DDLD, vocabulary::kDevType2DDLD, vocabulary::kDevType3DDLD,
          vocabulary::kDevTypeDCA, vocabulary::kDevType8SDLD, vocabulary::kDevType4QDLD, vocabulary::kDevTypeCounter1,
          vocabulary::kDevType2DDLDHR, -1, 11, 1000}) {
        SCOPED_TRACE("device type " + std::to_string(type));
        expect_column(dp::build_control_sign_table(type, false, nullptr), kDefaultOldSigns);
        expect_column(dp::build_control_sign_table(type, true, nullptr), kDefaultNewSigns);
    }
}

TEST(ControlSignTable, a_declining_capability_set_leaves_the_device_mode_table) {
    // With fill left empty, the base class answers, and the SRM table expected below shows that
    // its answer is to decline.
    CapabilitiesWithSigns declines;
    expect_column(dp::build_control_sign_table(vocabulary::kDevTypeSRM, false, &declines), kSrmOldSigns);

    // Names filled before declining do not count.
    CapabilitiesWithSigns fills_then_declines;
    // All sixteen slots are filled before the refusal. If they were used anyway, code 1 would give
    // "nop" where the default column has "master_reset", and the comparison would fail.
    fills_then_declines.fill = [](vocabulary::ControlSignNameSlots& slots) {
        for (auto& slot : slots) slot = std::make_unique<names::Nop>();
        return false;
    };
    expect_column(dp::build_control_sign_table(vocabulary::kDevTypeTDC, false, &fills_then_declines),
                  kDefaultOldSigns);
}

TEST(ControlSignTable, a_capability_set_with_its_own_table_replaces_every_code) {
    CapabilitiesWithSigns own;
    own.fill = [](vocabulary::ControlSignNameSlots& slots) {
        // Each slot owns its name, so every one needs an object of its own.
        for (auto& slot : slots) slot = std::make_unique<names::StartMeasure>();
        // One code that differs from the rest shows that slots are matched to codes by index; with
        // sixteen equal names, a shift would go unnoticed.
        slots[3] = std::make_unique<names::EndOfMeasure>();
        return true;
    };
    // Mirrors the slots filled above: kStartMeasure everywhere but at code 3.
    Column expected;
    expected.fill(kStartMeasure);
    expected[3] = kEndOfMeasure;
    // Neither the device type nor the new-signs setting changes its table.
    expect_column(dp::build_control_sign_table(vocabulary::kDevTypeFLIM, false, &own), expected);
    // FLIM with old signs and TDC with new signs differ in both inputs, and neither of their own
    // columns equals the expected one.
    expect_column(dp::build_control_sign_table(vocabulary::kDevTypeTDC, true, &own), expected);
}

// A gap is reported while the table is being built, not when the code first turns up in a stream.
TEST(ControlSignTable, a_capability_table_with_an_unnamed_code_is_a_set_up_failure) {
    CapabilitiesWithSigns gap;
    gap.fill = [](vocabulary::ControlSignNameSlots& slots) {
        for (auto& slot : slots) slot = std::make_unique<names::Nop>();
        // The other fifteen codes stay named, so the number 9 in the message can only come from
        // this slot.
        slots[9].reset();
        return true;
    };
    try {
        dp::build_control_sign_table(vocabulary::kDevTypeTDC, false, &gap);
        // Reached only if the call above returns normally; without it, a build that accepts the
        // gap would pass the test.
        FAIL() << "no error";
    } catch (const dp::InitError& e) {
        // The text is compared whole, with the name of the error type in front and the line break
        // at the end.
        EXPECT_EQ(e.text(), "dp::InitError control sign 9 has no name\n");
    }
}
