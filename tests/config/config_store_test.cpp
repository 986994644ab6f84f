/*
 * Checks the text-to-value parsers and the configuration store built on them. A store holds three
 * maps: current values, previous values and overrides. Getters look at the overrides before the
 * values, while change detection compares only the current and previous maps, and many tests here
 * exist to keep those two paths apart. The parser tests run tables of texts through one shared
 * helper; the store tests fill the maps directly through a small subclass.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigParsers.h"
#include "config/IConfiguration.h"

namespace {

// A store whose value and previous-value maps the test fills directly.
class TestStore : public IConfiguration {
public:
    // Changes one entry through update() and keeps the others, so a test can build up a store call
    // by call.
    void set(const std::string& key, const std::string& value) {
        update([&](ConfigSnapshot& next) { next.values[key] = value; });
    }
    // Touches only the previous map. Setting the same text in both maps makes a key read as
    // unchanged.
    void set_previous(const std::string& key, const std::string& value) {
        update([&](ConfigSnapshot& next) { next.previous_values[key] = value; });
    }
};

// One text and its result; nullopt means that the parser must report no value, which differs from
// a value of 0.
template <typename T>
struct ParseCase {
    const char* text;
    std::optional<T> expected;
};

// T has to be named at the call, because it cannot be deduced from a braced table; the parser type
// is deduced.
template <typename T, typename Parser>
void check_parser(Parser parse, const std::vector<ParseCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // A new result for each case, so a value left by the case before cannot hide a parser that
        // sets nothing.
        OptionalValue<T> result;
        parse(c.text, result);
        // An ASSERT, because get() below is only meaningful when a value is present. A mismatch
        // leaves this function, so the rest of the table is not run.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(result.get(), *c.expected);
        }
    }
}

// A lower-case x anywhere in the text selects hexadecimal, then the longest leading number is
// taken. "abc0x1" therefore reads abc0 in base 16 and stops at the x, and "1x2" gives 1. "0X1F"
// has no lower-case x, so it reads as decimal and stops after the 0, but " 0X1Fx" is hexadecimal
// because of its last letter and gives 31.
TEST(ConfigParsers, IntFollowsTheScanfRules) {
    // clang-format off
    check_parser<int>(parse_int, {
        {"10", 10},
        {"0x10", 16},
        {"0x1F", 31},
        {"12abc", 12},
        {"-3", -3},
        {"+5", 5},
        {"  \t\n42", 42},
        {"1 2", 1},
        {"0X1F", 0},          // upper-case X does not select hexadecimal
        {"ff", std::nullopt}, // no x, read as decimal
        {"x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"- 1", std::nullopt},
        {"+-1", std::nullopt},
        {"abc0x1", 0xabc0},   // an x anywhere selects hexadecimal for the whole text
        {"ffx", 0xff},
        {"0x", 0},
        {"0xg", 0},
        {"1x2", 1},
        {"-0x10", -16},
        {" 0X1Fx", 31},
        {"0x7fffffff", INT_MAX},
        {"0xFFFFFFFF", -1},   // the whole 32-bit pattern
        {"0x80000000", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    });
    // clang-format on
}

// Too large a number gives no value; it is neither clamped nor wrapped. Decimal texts are held to
// the signed range, hexadecimal ones to 32 bits, so 0xFFFFFFFF passes in the test above and
// 0x100000000 fails here.
TEST(ConfigParsers, IntOutOfRangeHasNoValue) {
    // clang-format off
    check_parser<int>(parse_int, {
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0x100000000", std::nullopt},
        {"-0x100000000", std::nullopt},
        {"0xFFFFFFFFFFFFFFFFFFFF", std::nullopt},
    });
    // clang-format on
}

// A minus sign is allowed: -3 becomes 2^32 - 3 = 4294967293. The magnitude is checked before it is
// negated, so -4294967296 has no value although it would wrap to 0.
TEST(ConfigParsers, UnsignedFollowsTheScanfRules) {
    // clang-format off
    check_parser<unsigned int>(parse_uint, {
        {"10", 10u},
        {"0x1F", 31u},
        {"0xFFFFFFFF", UINT_MAX},
        {"4294967295", UINT_MAX},
        {"-3", 4294967293u}, // a sign negates modulo 2^32
        {"0X1F", 0u},
        {"12abc", 12u},
        {"ff", std::nullopt},
        {"", std::nullopt},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"-4294967296", std::nullopt},
    });
    // clang-format on
}

// The same rules at 64 bits: decimal texts must fit the signed range, while a hexadecimal text may
// use the whole pattern, so sixteen F digits give -1 and a seventeenth digit gives no value.
TEST(ConfigParsers, Int64FollowsTheScanfRules) {
    // clang-format off
    check_parser<std::int64_t>(parse_int64, {
        {"10", 10},
        {"0x1F", 31},
        {"12abc", 12},
        {"-3", -3},
        {"0X1F", 0},
        {"ff", std::nullopt},
        {"4294967296", 4294967296LL},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"0x8000000000000000", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"0x10000000000000000", std::nullopt},
    });
    // clang-format on
}

// Reading stops at the first character that does not belong to the number: "2,5" gives 2.0 because
// only a point separates decimals, and "0x10" gives 0.0 because it stops at the x. An exponent
// beyond the range of double gives no value, not infinity.
TEST(ConfigParsers, DoubleReadsALeadingNumberInTheClassicLocale) {
    // clang-format off
    check_parser<double>(parse_double, {
        {"2,5", 2.0},
        {"2.5", 2.5},
        {"1e3", 1000.0},
        {" -0.25xyz", -0.25},
        {"0x10", 0.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1e999", std::nullopt},
    });
    // clang-format on
}

// The comparison is exact: mixed case such as "Yes", and a blank before or after, give no value. A
// getter then falls back on its default.
TEST(ConfigParsers, BoolTakesOnlyTheExactWords) {
    // clang-format off
    check_parser<bool>(parse_bool, {
        {"Y", true}, {"y", true}, {"yes", true}, {"YES", true}, {"1", true},
        {"N", false}, {"n", false}, {"no", false}, {"NO", false}, {"0", false},
        {"Yes", std::nullopt}, {"TRUE", std::nullopt}, {"true", std::nullopt},
        {"on", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"", std::nullopt}, {"No", std::nullopt},
    });
    // clang-format on
}

TEST(ConfigParsers, ResultWithDefaultFallsBackOnNone) {
    // The same object is used for both parses. The failed one has to drop the 12 of the first, so
    // the result is the default 7 and not the last good number.
    OptionalResultWithDef<int> result(7);
    parse_int("12", result);
    EXPECT_EQ(result.result(), 12);
    parse_int("zz", result);
    EXPECT_EQ(result.result(), 7);
}

TEST(ConfigStore, GettersConvertOrReturnTheDefault) {
    TestStore store;
    store.set("S:hex", "0x10");
    store.set("S:dec", "10");
    store.set("S:ff", "ff");
    store.set("S:x", "x");
    store.set("S:empty", "");
    store.set("S:comma", "2,5");
    store.set("S:exp", "1e3");
    store.set("S:abc", "abc");
    store.set("S:Yes", "Yes");
    store.set("S:TRUE", "TRUE");
    store.set("S:on", "on");
    store.set("S:NO", "NO");
    store.set("S:one", "1");
    // Needs more than 32 bits, so get_int returns its default while get_int64 reads the number.
    store.set("S:big", "0x123456789");

    EXPECT_EQ(store.get_int("S:hex", -1), 16);
    EXPECT_EQ(store.get_int("S:dec", -1), 10);
    EXPECT_EQ(store.get_int("S:ff", -1), -1);
    EXPECT_EQ(store.get_int("S:x", -1), -1);
    EXPECT_EQ(store.get_int("S:empty", -1), -1);
    EXPECT_EQ(store.get_int("S:missing", -1), -1);
    EXPECT_EQ(store.get_int("S:big", -1), -1);
    EXPECT_EQ(store.get_int64("S:big", -1), 0x123456789LL);

    EXPECT_DOUBLE_EQ(store.get_double("S:comma", -1.0), 2.0);
    EXPECT_DOUBLE_EQ(store.get_double("S:exp", -1.0), 1000.0);
    EXPECT_DOUBLE_EQ(store.get_double("S:abc", -1.0), -1.0);

    // Asked with both defaults, to show that "Yes" is not recognised: the answer follows the
    // default each time.
    EXPECT_TRUE(store.get_bool("S:Yes", true));
    EXPECT_FALSE(store.get_bool("S:Yes", false));
    EXPECT_TRUE(store.get_bool("S:TRUE", true));
    EXPECT_TRUE(store.get_bool("S:on", true));
    // The default is the opposite of the expected answer here and in the next line, which proves
    // that the text was converted.
    EXPECT_FALSE(store.get_bool("S:NO", true));
    EXPECT_TRUE(store.get_bool("S:one", false));

    // A key that is present with an empty text counts as found, so the default is not used. For
    // numbers, the empty text above does lead to the default.
    EXPECT_EQ(store.get_string("S:empty", "dflt"), "");
    EXPECT_EQ(store.get_string("S:ff", "dflt"), "ff");
    EXPECT_EQ(store.get_string_or("S:missing", "dflt"), "dflt");
}

// Neither letter case nor a leading blank is evened out, so a misspelt key silently yields the
// default.
TEST(ConfigStore, KeysAreComparedByteForByte) {
    TestStore store;
    store.set("TDC:ConfVsn", "1");
    EXPECT_EQ(store.get_int("TDC:ConfVsn", 0), 1);
    EXPECT_EQ(store.get_int("tdc:ConfVsn", 0), 0);
    EXPECT_EQ(store.get_int(" TDC:ConfVsn", 0), 0);
}

TEST(ConfigStore, OverrideWinsForGettersButNotForChangeDetection) {
    TestStore store;
    store.set("S:k", "5");
    // Equal current and previous texts make the key unchanged, so any change reported below could
    // only come from the override.
    store.set_previous("S:k", "5");
    store.apply_overrides({{"S:k", "9"}, {"S:only", "yes"}});

    EXPECT_EQ(store.get_int("S:k", 0), 9);
    EXPECT_EQ(store.get_int64("S:k", 0), 9);
    EXPECT_DOUBLE_EQ(store.get_double("S:k", 0), 9.0);
    EXPECT_EQ(store.get_string("S:k", ""), "9");
    EXPECT_TRUE(store.get_bool("S:only", false));
    EXPECT_FALSE(store.is_changed("S:k"));
    // This key exists only as an override. It is in neither of the compared maps and so cannot
    // count as changed.
    EXPECT_FALSE(store.is_changed("S:only"));

    // 0 differs from both 5 and 9, so the false result is due to the missing change and not to an
    // equal number.
    int variable = 0;
    EXPECT_FALSE(store.read_int_if_changed("S:k", variable));
    EXPECT_EQ(variable, 0);

    // A later override of the same key replaces the earlier one.
    store.apply_overrides({{"S:k", "11"}});
    EXPECT_EQ(store.get_int("S:k", 0), 11);
}

// A change is a difference in text, not in meaning: "0x1" against "1" counts. A key present in
// only one of the maps has changed too, whether it was added or removed.
TEST(ConfigStore, IsChangedComparesValueAndPreviousMaps) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> previous;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"in neither", std::nullopt, std::nullopt, false},
        {"same text", std::string("1"), std::string("1"), false},
        {"different text", std::string("1"), std::string("2"), true},
        {"same number, other text", std::string("0x1"), std::string("1"), true},
        {"new key", std::string("1"), std::nullopt, true},
        {"removed key", std::nullopt, std::string("1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, as an entry set by one case would otherwise remain for the
        // next.
        TestStore store;
        if (c.current) store.set("S:k", *c.current);
        if (c.previous) store.set_previous("S:k", *c.previous);
        EXPECT_EQ(store.is_changed("S:k"), c.changed);
    }
}

// True needs three things at once: the text changed, it parses as a number, and that number
// differs from the variable. If one is lacking, the variable keeps its value. With 5 after 4 and a
// variable already at 5, the text has changed but the result is false.
TEST(ConfigStore, ReadIntIfChangedStoresOnlyNewNumbers) {
    struct Case {
        const char* name;
        std::optional<std::string> current;
        std::optional<std::string> previous;
        int before;
        bool result;
        int after;
    };
    const std::vector<Case> cases = {
        {"changed number", std::string("5"), std::string("4"), 3, true, 5},
        {"new key", std::string("0x10"), std::nullopt, 3, true, 16},
        {"same number as variable", std::string("5"), std::string("4"), 5, false, 5},
        {"unchanged text", std::string("5"), std::string("5"), 3, false, 3},
        {"removed key", std::nullopt, std::string("5"), 3, false, 3},
        {"not a number", std::string("abc"), std::string("5"), 3, false, 3},
        {"absent", std::nullopt, std::nullopt, 3, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestStore store;
        if (c.current) store.set("S:k", *c.current);
        if (c.previous) store.set_previous("S:k", *c.previous);
        int variable = c.before;
        EXPECT_EQ(store.read_int_if_changed("S:k", variable), c.result);
        EXPECT_EQ(variable, c.after);
    }
}

// This read takes the number from the value map, so it stores 5 where get_int would return the
// override 9. Both keys count as changed because they have no previous value.
TEST(ConfigStore, ReadIfChangedIgnoresOverrides) {
    TestStore store;
    store.set("S:k", "5");
    store.set("S:u", "0xFFFFFFFF");
    store.apply_overrides({{"S:k", "9"}, {"S:u", "1"}});
    int variable = 0;
    EXPECT_TRUE(store.read_int_if_changed("S:k", variable));
    EXPECT_EQ(variable, 5);
    unsigned int unsigned_variable = 0;
    EXPECT_TRUE(store.read_uint_if_changed("S:u", unsigned_variable));
    EXPECT_EQ(unsigned_variable, 0xFFFFFFFFu);
}

// Two sources meet here: the value map decides whether the function is called, but the argument
// comes from the getter, overrides included. S:changed is called for because "5" is new, and it
// passes on 7.
TEST(ConfigStore, ApplyIfChangedCallsOnceWithTheGetterValue) {
    TestStore store;
    store.set("S:changed", "5");
    store.set("S:same", "5");
    store.set_previous("S:same", "5");
    store.set("S:bad", "abc");
    store.set("S:flag", "yes");
    store.apply_overrides({{"S:changed", "7"}});

    std::vector<int> ints;
    store.apply_if_changed("S:changed", [&](int v) { ints.push_back(v); });
    store.apply_if_changed("S:same", [&](int v) { ints.push_back(v); });
    // The text is new but is no number, so there is no value to pass on and no call.
    store.apply_if_changed("S:bad", [&](int v) { ints.push_back(v); });
    store.apply_if_changed("S:missing", [&](int v) { ints.push_back(v); });
    EXPECT_EQ(ints, std::vector<int>{7});

    std::vector<bool> bools;
    store.apply_bool_if_changed("S:flag", [&](bool v) { bools.push_back(v); });
    store.apply_bool_if_changed("S:changed", [&](bool v) { bools.push_back(v); }); // "7" is no bool
    EXPECT_EQ(bools, std::vector<bool>{true});
}

// Only the value map of the other store is used, and only for keys the target lacks: S:a keeps "1"
// and S:b is added. The previous values and overrides of the other store are left behind, and the
// other store itself stays as it was.
TEST(ConfigStore, MergeAddsOnlyMissingKeys) {
    TestStore target;
    target.set("S:a", "1");
    target.apply_overrides({{"S:o", "x"}});
    TestStore other;
    other.set("S:a", "other");
    other.set("S:b", "2");
    other.set_previous("S:p", "p");
    other.apply_overrides({{"S:o2", "y"}});

    target.merge(other);
    EXPECT_EQ(target.value_map(), (ConfigMap{{"S:a", "1"}, {"S:b", "2"}}));
    EXPECT_TRUE(target.previous_value_map().empty());
    EXPECT_EQ(target.override_map(), (ConfigMap{{"S:o", "x"}}));
    EXPECT_EQ(other.value_map(), (ConfigMap{{"S:a", "other"}, {"S:b", "2"}}));

    // Merging a store into itself must return normally and change nothing.
    target.merge(target);
    EXPECT_EQ(target.value_map().size(), 2u);
}

// In contrast to merge, the value map is replaced as a whole, so S:a is gone afterwards. Its
// previous value "0" stays, and so does the target's own override.
TEST(ConfigStore, AssignValuesCopiesOnlyTheValueMap) {
    TestStore target;
    target.set("S:a", "1");
    target.set_previous("S:a", "0");
    target.apply_overrides({{"S:o", "x"}});
    TestStore other;
    other.set("S:b", "2");

    target.assign_values(other);
    EXPECT_EQ(target.value_map(), (ConfigMap{{"S:b", "2"}}));
    EXPECT_EQ(target.previous_value_map(), (ConfigMap{{"S:a", "0"}}));
    EXPECT_EQ(target.override_map(), (ConfigMap{{"S:o", "x"}}));
}

// The first insertion wins; the second is ignored without an error.
TEST(ConfigStore, InsertIfAbsentKeepsThePresentValue) {
    IConfiguration store;
    store.insert_if_absent("E:k", "1");
    store.insert_if_absent("E:k", "2");
    EXPECT_EQ(store.get_string("E:k", ""), "1");
    store.reload(); // a plain store has nothing to re-read
    EXPECT_EQ(store.get_string("E:k", ""), "1");
    EXPECT_EQ(store.describe(), "simple configuration");
}

} // namespace
