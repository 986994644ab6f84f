// TDC section readers beyond plain keys: chip count, numbered key families
// (channel shifts, channel masks, reference channels), read/write windows
// and the 32-bit register words read as 64-bit numbers.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "typed_config_test_support.h"

namespace {

using typed_test::view_of;
using Tdc = config::iIniFileStaticTypedConfig::iTdc;

// Each case builds a configuration with only the keys in question and reads the TDC section back.
// Members of the shift and mask families come back through an OptionalValue that stays empty when
// there is no entry, so a gap differs from a stored zero. masks_of gathers such results into a map
// that is compared as a whole, so a surplus entry fails as much as a missing one. Reference
// channels report a gap as -1 instead, together with a count.
TEST(TypedConfigTdc, GpxCountFallsBackToOneGpx) {
    // A count that converts wins: "0x2" beside "Y" gives 2, not 1. Otherwise "Y" means 1 and "N"
    // or "n" means 2, and any other text, or none, leaves 0.
    const struct {
        const char* gpx_count; // null: absent
        const char* one_gpx;
        int expected;
    } cases[] = {
        {"3", nullptr, 3}, {"0x2", "Y", 2}, {nullptr, "Y", 1},     {nullptr, "N", 2},
        {"abc", "Y", 1},   {"", "n", 2},    {nullptr, nullptr, 0}, {nullptr, "maybe", 0},
    };
    for (const auto& c : cases) {
        IConfiguration store;
        if (c.gpx_count) store.insert_if_absent("TDC:GpxCount", c.gpx_count);
        if (c.one_gpx) store.insert_if_absent("TDC:One_Gpx", c.one_gpx);
        EXPECT_EQ(config::make_typed_config(store)->tdc().gpx_count(), c.expected)
            << (c.gpx_count ? c.gpx_count : "-") << " / " << (c.one_gpx ? c.one_gpx : "-");
    }
}

// All entries a view's channel-mask map holds for indices 0..9.
std::map<int, unsigned int> masks_of(const Tdc& tdc) {
    std::map<int, unsigned int> masks;
    for (int i = 0; i < 10; ++i) {
        // Declared inside the loop so that each index starts empty; a mask found for one index
        // can't pass for the next.
        OptionalValue<unsigned int> mask;
        tdc.channel_mask(i, mask);
        if (mask.has_value()) masks[i] = mask.get();
    }
    return masks;
}

TEST(TypedConfigTdc, ChannelMasksFromPackedWordAndNumberedKeys) {
    using M = std::map<int, unsigned int>;
    // Byte i of the packed word is the mask of index i: 0x30F gives 0x0F for 0, 0x03 for 1, and
    // stored zeros for 2 and 3. Those zeros count as entries, so chmask2 = 5 doesn't replace them,
    // while chmask4 still adds index 4.
    const struct {
        typed_test::Entries entries;
        M expected;
    } cases[] = {
        {{{"TDC:chmask", "0x30F"}}, M{{0, 0x0F}, {1, 0x03}, {2, 0}, {3, 0}}},
        // The packed word's entries are not replaced by the numbered keys.
        {{{"TDC:chmask", "0x30F"}, {"TDC:chmask2", "5"}}, M{{0, 0x0F}, {1, 0x03}, {2, 0}, {3, 0}}},
        {{{"TDC:chmask", "0x04030201"}, {"TDC:chmask2", "5"}, {"TDC:chmask3", "6"}, {"TDC:chmask4", "0x1f"}},
         M{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0x1F}}},
        // A full 32-bit mask (hexadecimal covers the whole bit pattern).
        {{{"TDC:chmask", "0xFFFFFFFF"}}, M{{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}},
        {{{"TDC:chmask", "-1"}}, M{{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}},
        // Without the packed word only the numbered keys count.
        {{{"TDC:chmask2", "7"}, {"TDC:chmask3", "9"}}, M{{2, 7}, {3, 9}}},
        // The numbered keys stop at the first gap.
        {{{"TDC:chmask2", "7"}, {"TDC:chmask4", "9"}}, M{{2, 7}}},
        {{{"TDC:chmask2", "bad"}, {"TDC:chmask3", "9"}}, M{}},
        {{}, M{}},
        {{{"TDC:chmask", "junk"}, {"TDC:chmask2", "0x10"}}, M{{2, 0x10}}},
    };
    for (const auto& c : cases) {
        const auto view = view_of(c.entries);
        EXPECT_EQ(masks_of(view->tdc()), c.expected);
    }
}

TEST(TypedConfigTdc, ChannelShiftsStopAtTheFirstGap) {
    // Number 2 is left out on purpose: ch3 has a text, yet it must read as "none" because the
    // family ends at the gap.
    const auto view = view_of({{"TDC:ch0", "10"}, {"TDC:ch1", "-20"}, {"TDC:ch3", "30"}});
    const auto shift = [&](int channel) {
        OptionalValue<int> result;
        view->tdc().channel_shift(channel, result);
        return result.has_value() ? std::to_string(result.get()) : std::string("none");
    };
    EXPECT_EQ(shift(0), "10");
    EXPECT_EQ(shift(1), "-20");
    EXPECT_EQ(shift(2), "none");
    EXPECT_EQ(shift(3), "none");
    EXPECT_EQ(shift(-1), "none");

    OptionalValue<int> none_at_all;
    // Without ch0 the gap comes at the very start, so even the existing ch1 is not found.
    view_of({{"TDC:ch1", "5"}})->tdc().channel_shift(1, none_at_all);
    EXPECT_FALSE(none_at_all.has_value());
}

TEST(TypedConfigTdc, ReferenceChannels) {
    // Numbers 0 and 1 are read, with 0x11 = 17, and the missing 2 ends the family. The count is
    // therefore 2, and the 9 at number 3 is never reached.
    const auto view =
        view_of({{"TDC:ReferenceChannel0", "4"}, {"TDC:ReferenceChannel1", "0x11"}, {"TDC:ReferenceChannel3", "9"}});
    const auto& ref = view->tdc().ref_measure();
    EXPECT_EQ(ref.count(), 2);
    EXPECT_EQ(ref.reference_channel(0), 4);
    EXPECT_EQ(ref.reference_channel(1), 17);
    EXPECT_EQ(ref.reference_channel(2), -1);
    EXPECT_EQ(ref.reference_channel(3), -1);
    EXPECT_EQ(ref.reference_channel(-5), -1);

    // An unconvertible text ends the family just as a missing key does, here before the first
    // entry.
    const auto broken = view_of({{"TDC:ReferenceChannel0", "none"}, {"TDC:ReferenceChannel1", "3"}});
    EXPECT_EQ(broken->tdc().ref_measure().count(), 0);
    EXPECT_EQ(broken->tdc().ref_measure().reference_channel(0), -1);
}

TEST(TypedConfigTdc, RAdjWordsKeepTheirLow32Bits) {
    // From 0x123456789 the low 32 bits 0x23456789 remain, and 0xFFFFFFFF becomes -1 as a signed
    // int. Words 2, 5 and 6 are absent and give their default; 0x620620 and 6424096 are the same
    // number.
    const auto view = view_of({{"TDC:R_Adj0", "0x100"},
                               {"TDC:R_Adj1", "0x101"},
                               {"TDC:R_Adj3", "0x123456789"},
                               {"TDC:R_Adj4", "0xFFFFFFFF"},
                               {"TDC:R_Adj7", "7"}});
    const auto& tdc = view->tdc();
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber0{}), 0x100);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber1{}), 0x101);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber2{}), 0x620620);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber3{}), 0x23456789);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber4{}), -1);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber5{}), 6424096);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber6{}), 6424096);
    EXPECT_EQ(tdc.r_adj(Tdc::RAdjNumber7{}), 7);

    EXPECT_EQ(view_of({{"TDC:SubdeviceMask", "0x100000003"}})->tdc().subdevice_mask(), 3);
    EXPECT_EQ(view_of({{"TDC:SubdeviceMask", "0xFFFFFFFF"}})->tdc().subdevice_mask(), -1);
}

} // namespace
