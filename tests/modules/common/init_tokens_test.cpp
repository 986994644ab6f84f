// The init string of a transport module: tokens, NAME=value splitting and
// claiming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/common/InitTokens.h"

namespace {

using Texts = std::vector<std::string>;

struct TokenCase {
    const char* init;
    Texts tokens;
};

// Colons only separate, so leading, trailing and doubled ones yield nothing, while blanks count as
// text: " : " gives two tokens of one blank each.
TEST(InitTokens, cut_at_every_colon_without_empty_tokens) {
    const TokenCase cases[] = {
        {"", {}},
        {":", {}},
        {"::DEBUG2::", {"DEBUG2"}},
        {"a:b", {"a", "b"}},
        {":a::b:", {"a", "b"}},
        {" : ", {" ", " "}},
        {"serial=ab12:debug3", {"serial=ab12", "debug3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InitTokens(c.init, InitTokens::Names::Exact).texts(), c.tokens) << '"' << c.init << '"';
    // A null init string must act like an empty one and give no tokens; the table can't hold this
    // case because its failure message streams the string.
    EXPECT_TRUE(InitTokens(nullptr, InitTokens::Names::Exact).texts().empty());
}

// For a row with is_name_value false, name and value are never compared, as the loop moves on once
// the split is found empty.
struct SplitCase {
    const char* token;
    bool is_name_value;
    const char* name;
    const char* value;
};

// In " DATAPORT = 30002" both blanks before the equals sign go, but the one after it stays in the
// value. In "A=b=c" the second equals sign vanishes, leaving "bc".
TEST(InitTokens, name_value_drops_blanks_before_the_first_equals_and_every_equals) {
    // clang-format off
    const SplitCase cases[] = {
        {"A=b=c", true, "A", "bc"},
        {" DATAPORT = 30002", true, "DATAPORT", " 30002"},
        {"serial=", true, "serial", ""},
        {"=x", true, "", "x"},
        {"a b=c d", true, "ab", "c d"},
        {"==", true, "", ""},
        {"DEBUG2", false, "", ""},
        {"", false, "", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto split = split_name_value(c.token);
        // This has to be an ASSERT: a missing split where one is expected would otherwise be
        // skipped by the next line.
        ASSERT_EQ(split.has_value(), c.is_name_value) << '"' << c.token << '"';
        if (!split) continue;
        EXPECT_EQ(split->name, c.name) << '"' << c.token << '"';
        EXPECT_EQ(split->value, c.value) << '"' << c.token << '"';
    }
}

TEST(InitTokens, a_claimed_token_is_not_offered_to_the_next_parser) {
    InitTokens tokens("debug:x=1:debug:y", InitTokens::Names::Exact);
    int debug = 0;
    // Both "debug" tokens are claimed in one call, so a repeated word reaches the callback once
    // per occurrence.
    tokens.claim_words({"debug"}, [&](size_t) { ++debug; });
    EXPECT_EQ(debug, 2);
    Texts offered;
    // The callback's result decides the claim: "x=1" is refused and stays, "y" is taken, so the
    // second pass sees "x=1" alone.
    tokens.claim_if([&](const std::string& token) {
        offered.push_back(token);
        return token == "y";
    });
    EXPECT_EQ(offered, (Texts{"x=1", "y"}));
    offered.clear();
    tokens.claim_if([&](const std::string& token) {
        offered.push_back(token);
        return false;
    });
    EXPECT_EQ(offered, (Texts{"x=1"}));
}

TEST(InitTokens, values_come_in_token_order_so_a_parser_can_keep_the_first_or_the_last) {
    InitTokens tokens("port=1:other=9:port=2", InitTokens::Names::Exact);
    Texts values;
    tokens.claim_values("port", [&](const std::string& value) { values.push_back(value); });
    EXPECT_EQ(values, (Texts{"1", "2"}));
}

struct CaseRule {
    InitTokens::Names names;
    const char* init;
    int words_found;
    Texts values;
};

// With Exact, only "debug" and "serial=b" match; with IgnoreCase the upper-case forms count too.
// The last row shows that a longer name sharing the prefix does not match.
TEST(InitTokens, names_compare_exactly_or_ignoring_case) {
    const CaseRule cases[] = {
        {InitTokens::Names::Exact, "DEBUG:debug:SERIAL=a:serial=b", 1, {"b"}},
        {InitTokens::Names::IgnoreCase, "DEBUG:debug:SERIAL=a:serial=b", 2, {"a", "b"}},
        {InitTokens::Names::IgnoreCase, "debugx:serialx=a", 0, {}},
    };
    for (const auto& c : cases) {
        // Claims use tokens up, so each row needs its own object.
        InitTokens tokens(c.init, c.names);
        int found = 0;
        Texts values;
        tokens.claim_words({"debug"}, [&](size_t) { ++found; });
        tokens.claim_values("serial", [&](const std::string& value) { values.push_back(value); });
        EXPECT_EQ(found, c.words_found) << c.init;
        EXPECT_EQ(values, c.values) << c.init;
    }
}

TEST(InitTokens, a_word_token_with_a_value_is_not_the_word) {
    InitTokens tokens("debug2=1", InitTokens::Names::IgnoreCase);
    int found = 0;
    tokens.claim_words({"debug2"}, [&](size_t) { ++found; });
    EXPECT_EQ(found, 0);
}

} // namespace
