// Enumeration readers of the typed configuration view: which texts and
// numbers name which value, and the identity of the value objects.

#include <gtest/gtest.h>

#include <string>

#include "typed_config_test_support.h"

namespace {

using typed_test::name_of;
using typed_test::view_of;

// Each test walks a table of such rows, builds a new view holding at most one key, and compares
// the name that name_of gives for the value read. A null text leads to an empty configuration, so
// an absent key and an empty text are separate rows with separate failure messages. The last two
// tests turn from texts to the value objects: they compare addresses within and between views,
// then check that an object gives its own name when visited without any view.
struct TextCase {
    const char* text; // null: key absent
    const char* expected;
};

// The view is a temporary that dies at the end of each return statement. Returning a std::string
// by value leaves the caller with nothing that refers into it.
std::string read_det_type(const char* text) {
    if (!text) return name_of(view_of({})->device().det_type());
    return name_of(view_of({{"device:det_type", text}})->device().det_type());
}

// The whole text has to match: a blank at either end is not trimmed, and "2DDLDH", a mere prefix
// of "2DDLDHR", gives Undefined. Only the matching ignores case; the name shown for "COUNTER1" is
// still "Counter1".
TEST(TypedConfigEnums, DeviceTypeIsMatchedAfterUpperCasing) {
    // clang-format off
    const TextCase cases[] = {
        {"TDC", "TDC"},         {"tdc", "TDC"},           {"Tdc", "TDC"},           {"srm", "SRM"},
        {"1ddld", "1DDLD"},     {"2DDLD", "2DDLD"},       {"3dDld", "3DDLD"},       {"8sdld", "8SDLD"},
        {"4qdld", "4QDLD"},     {"flim", "FLIM"},         {"Dca", "DCA"},           {"counter1", "Counter1"},
        {"COUNTER1", "Counter1"}, {"2ddldhr", "2DDLDHR"}, {"TDC ", "Undefined"},    {" TDC", "Undefined"},
        {"", "Undefined"},      {"Counter 1", "Undefined"}, {"2DDLDH", "Undefined"}, {"VITA", "Undefined"},
        {nullptr, "Undefined"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(read_det_type(c.text), c.expected) << (c.text ? c.text : "<absent>");
}

TEST(TypedConfigEnums, GpxModeIsCaseSensitiveAndFallsBackToR) {
    // R is both a known text and the fallback, so the "R" row alone can't tell a match from a
    // default. The rows for I, G and M prove that texts are read, and "r", "m" and "MM" that near
    // misses are not.
    const TextCase cases[] = {{"R", "R"}, {"I", "I"},  {"G", "G"}, {"M", "M"},    {"r", "R"},
                              {"m", "R"}, {"MM", "R"}, {"", "R"},  {nullptr, "R"}};
    for (const auto& c : cases) {
        const auto view = c.text ? view_of({{"TDC:GPX_Mode", c.text}}) : view_of({});
        EXPECT_EQ(name_of(view->tdc().gpx_mode()), c.expected) << (c.text ? c.text : "<absent>");
    }
}

// "DEBUG" is a level of its own, apart from "DEBUG1". A number beyond the known ones is not
// clamped: "DEBUG4" gives Silent, not Debug3.
TEST(TypedConfigEnums, LogLevelNamesAreExactElseSilent) {
    // clang-format off
    const TextCase cases[] = {
        {"SILENT", "Silent"}, {"ERROR", "Error"},   {"INFO", "Info"},     {"DEBUG1", "Debug1"},
        {"DEBUG2", "Debug2"}, {"DEBUG3", "Debug3"}, {"DEBUG", "Debug"},   {"debug", "Silent"},
        {"Debug1", "Silent"}, {"DEBUG4", "Silent"}, {"", "Silent"},       {nullptr, "Silent"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto view = c.text ? view_of({{"control:Log1Level", c.text}}) : view_of({});
        EXPECT_EQ(name_of(view->control().log1_level()), c.expected) << (c.text ? c.text : "<absent>");
    }
}

// No upper-casing happens here, unlike for the device type: "imx174" gives NONE. The "NONE" row
// reads the same whether it is matched or falls back.
TEST(TypedConfigEnums, CmosTypeNamesAreExactElseNone) {
    const TextCase cases[] = {{"VITA1300", "VITA1300"}, {"IMX174", "IMX174"}, {"IMX426", "IMX426"},
                              {"IMX421", "IMX421"},     {"NONE", "NONE"},     {"imx174", "NONE"},
                              {"IMX 174", "NONE"},      {"", "NONE"},         {nullptr, "NONE"}};
    for (const auto& c : cases) {
        const auto view = c.text ? view_of({{"CMOS:CmosType", c.text}}) : view_of({});
        EXPECT_EQ(name_of(view->cmos().cmos_type()), c.expected) << (c.text ? c.text : "<absent>");
    }
}

// The text is read as a number and compared with one, not tested for being non-zero: "0x1" is
// Rising, while "2" and "-1" are Falling.
TEST(TypedConfigEnums, TriggerEdgesAreOneRisingAndOtherwiseFalling) {
    const TextCase cases[] = {{"1", "Rising"},   {"0x1", "Rising"},  {"0", "Falling"},    {"2", "Falling"},
                              {"-1", "Falling"}, {"abc", "Falling"}, {nullptr, "Falling"}};
    // The order must agree with the edges array below, since k picks both the key to set and the
    // getter to check.
    const char* keys[] = {"FLIM:FrameTriggerEdge", "FLIM:LineTriggerEdge", "FLIM:PixelTriggerEdge"};
    for (int k = 0; k < 3; ++k) {
        for (const auto& c : cases) {
            const auto view = c.text ? view_of({{keys[k], c.text}}) : view_of({});
            const auto& flim = view->flim();
            // These pointers lead to objects reached through the view, so the array is rebuilt for
            // each new view.
            const config::iEdge* edges[] = {&flim.frame_trigger_edge(), &flim.line_trigger_edge(),
                                            &flim.pixel_trigger_edge()};
            EXPECT_EQ(name_of(*edges[k]), c.expected) << keys[k] << " = " << (c.text ? c.text : "<absent>");
            // The other two edges keep their default.
            for (int other = 0; other < 3; ++other) {
                // Catches a reader that takes its edge from a neighbour's key: with only the line
                // key set to "1", frame and pixel must still be Falling.
                if (other != k) {
                    EXPECT_EQ(name_of(*edges[other]), "Falling") << keys[k];
                }
            }
        }
    }
}

// Numbers outside 0 to 6 and texts that are no number both end at mode 0, the same as an absent
// key. "0x6" shows that hexadecimal is accepted.
TEST(TypedConfigEnums, PixelTriggerModeNumbers) {
    // clang-format off
    const TextCase cases[] = {
        {"0", "OldStyleInternal"},          {"1", "NoDataCorrection"},       {"2", "TableFromDataFlow"},
        {"3", "TableFromDataFlowToUser"},   {"4", "TableFromDataFlowToFile"}, {"5", "TableFromFile"},
        {"6", "TableFromUser"},             {"0x6", "TableFromUser"},         {"7", "OldStyleInternal"},
        {"-1", "OldStyleInternal"},         {"six", "OldStyleInternal"},      {nullptr, "OldStyleInternal"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto view = c.text ? view_of({{"FLIM:PixelTriggerMode", c.text}}) : view_of({});
        EXPECT_EQ(name_of(view->flim().pixel_trigger_mode()), c.expected) << (c.text ? c.text : "<absent>");
    }
}

// Readings of the same value give the one shared object; CMOS types are the
// view's own objects instead.
TEST(TypedConfigEnums, SharedValueObjectsAndPerViewCmosObjects) {
    // The two device texts differ in case on purpose, so the address check below also covers
    // upper-casing: both spellings must lead to one object.
    const auto a = view_of({{"device:det_type", "tdc"}, {"CMOS:CmosType", "IMX174"}});
    const auto b = view_of({{"device:det_type", "TDC"}, {"CMOS:CmosType", "IMX174"}});
    EXPECT_EQ(&a->device().det_type(), &b->device().det_type());
    EXPECT_EQ(&a->device().det_type(), &config::shared_value<config::DeviceType_TDC>());
    // View a sets no GPX mode, log level or trigger key, so from here to the pixel mode the checks
    // show that defaults, too, are the shared objects.
    EXPECT_EQ(&a->tdc().gpx_mode(), &config::shared_value<config::GpxModeR>());
    EXPECT_EQ(&a->control().log1_level(), &config::shared_value<config::Log1LevelSilent>());
    EXPECT_EQ(&a->flim().frame_trigger_edge(), &a->flim().line_trigger_edge());
    EXPECT_EQ(&a->flim().pixel_trigger_mode(), &config::shared_value<config::PixelTriggerMode_OldStyleInternal>());

    // Both views are still alive here, which gives the comparison its meaning: an object created
    // after another's destruction could reuse its address.
    EXPECT_NE(&a->cmos().cmos_type(), &b->cmos().cmos_type());
    EXPECT_EQ(name_of(a->cmos().cmos_type()), "IMX174");
    EXPECT_EQ(name_of(b->cmos().cmos_type()), "IMX174");
}

// Every shared value visits the acceptor operation of its own class.
TEST(TypedConfigEnums, SharedValuesAcceptTheirOwnVisit) {
    using namespace config;
    EXPECT_EQ(name_of(shared_value<DeviceType_Undefined>()), "Undefined");
    EXPECT_EQ(name_of(shared_value<DeviceType_2DDLDHR>()), "2DDLDHR");
    EXPECT_EQ(name_of(shared_value<DeviceType_3DDLD>()), "3DDLD");
    EXPECT_EQ(name_of(shared_value<GpxModeI>()), "I");
    EXPECT_EQ(name_of(shared_value<GpxModeG>()), "G");
    EXPECT_EQ(name_of(shared_value<Log1LevelError>()), "Error");
    EXPECT_EQ(name_of(shared_value<Log1LevelDebug3>()), "Debug3");
    EXPECT_EQ(name_of(shared_value<EdgeRising>()), "Rising");
    EXPECT_EQ(name_of(shared_value<PixelTriggerMode_NoDataCorrection>()), "NoDataCorrection");
    // CMOS values are built in place rather than taken from shared_value, in keeping with the
    // per-view objects checked above. The temporary lives until the end of the full expression,
    // long enough for the visit.
    EXPECT_EQ(name_of(CMOS_VITA1300{}), "VITA1300");
    EXPECT_EQ(name_of(CMOS_IMX421{}), "IMX421");
}

} // namespace
