// The key=value grammar shared by camera and image parameter texts.
#include "utilities/KeyValueList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Pairs = QMap<QString, QString>;

// One accepted text, the two flags handed to the parser with it, and the map it must leave. QMap
// compares by content, so a case cannot tell in which order the pairs were read.
struct GoodText {
    const char* text;
    bool lower_case_keys;
    bool keep_quotes;
    // An empty map means the key was dropped, as for a bare "a=". A pair of quotes with nothing
    // between them is different: it must leave the key with an empty value.
    Pairs expected;
};

TEST(KeyValueList, splits_texts_into_pairs) {
    const std::vector<GoodText> cases = {
        {"a=1 b=2", true, false, {{"a", "1"}, {"b", "2"}}},
        {"Analog_Gain=5;FRAME_COUNT=3", true, false, {{"analog_gain", "5"}, {"frame_count", "3"}}},
        {"Key=Value", false, false, {{"Key", "Value"}}},
        {"key=Value", true, false, {{"key", "Value"}}}, // values keep their case
        {"a=1;;b=2;", true, false, {{"a", "1"}, {"b", "2"}}},
        {"a=1\r\nb=2\tc=3", true, false, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"a= \t5", true, false, {{"a", "5"}}}, // blanks after "=" are skipped
        {"a =1", true, false, {{"a", "1"}}},
        {"a=1 a=2", true, false, {{"a", "2"}}},
        {"a=", true, false, {}}, // a key without a value is dropped
        {"a", true, false, {}},
        {"b=2 a", true, false, {{"b", "2"}}},
        {"", true, false, {}},
        {"a=\"x y\" b=2", true, false, {{"a", "x y"}, {"b", "2"}}},
        {"a=\"x y\"", true, true, {{"a", "\"x y\""}}},
        {"a=\"x;=y", true, false, {{"a", "x;=y"}}}, // cut off inside quotes: kept
        {"a=\"\"", true, false, {{"a", ""}}},
        {"a=\"1\"b=2", true, false, {{"a", "1"}, {"b", "2"}}},
    };
    for (const GoodText& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh map for each case, so a pair left by the case before cannot satisfy or spoil the
        // comparison.
        Pairs pairs;
        const KeyValueParseResult r =
            parse_key_value_list(QString::fromUtf8(c.text), pairs, c.lower_case_keys, c.keep_quotes);
        EXPECT_TRUE(r.ok);
        // 0 is a real error position, as "=1" shows in the next test, so success needs -1.
        EXPECT_EQ(r.error_pos, -1);
        EXPECT_EQ(pairs, c.expected);
    }
}

TEST(KeyValueList, reports_the_offending_character) {
    // Positions count characters from 0: in "analog_gain 5" the word fills 0 to 10, the blank is
    // 11 and the "5" is 12.
    const std::vector<std::pair<const char*, int>> cases = {
        {"analog_gain 5", 12}, // a second word before "="
        {"=1", 0},
        {"a=;", 2},
        {"a= b=c", 4}, // "b" became the value, so its "=" is wrong
        {"a=b\"c\"", 3},
        {"\"a\"=1", 0},
        {"a;", 1},
        {"a ;", 2},
        {"a==1", 2},
        {"a=1 =2", 4},
        {"a=b=c", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Pairs pairs;
        const KeyValueParseResult r = parse_key_value_list(QString::fromUtf8(c.first), pairs, true, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error_pos, c.second);
    }
}

TEST(KeyValueList, syntax_error_text_counts_lines_and_columns_from_one) {
    const std::vector<std::tuple<const char*, int, const char*>> cases = {
        {"analog_gain 5", 12, "general syntax error in line 1, pos 13"},
        {"=1", 0, "general syntax error in line 1, pos 1"},
        {"a=1\n=2", 4, "general syntax error in line 2, pos 1"},
        {"a=1\r\nb=2\n  c d", 13, "general syntax error in line 3, pos 5"},
    };
    for (const auto& [text, pos, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(key_value_syntax_error_text(QString::fromUtf8(text), pos), QString::fromUtf8(message));
    }
}

} // namespace
