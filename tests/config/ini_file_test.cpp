/*
 * Checks the INI reader from its grammar up to reloads. Small texts written to a temporary file,
 * and fixture files, are loaded and their maps of "section:key" entries compared as a whole.
 * Faulty files and paths must raise error::BadConfigurationFile with code -9 and an exact message.
 * The reload tests rewrite one file under an existing configuration and look at what it then
 * reports as changed, what it keeps and what it drops.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "config/IniFileConfiguration.h"
#include "config_test_files.h"

namespace {

using config_test::fixture;
using config_test::TempDir;

// Returns the map by value, because the configuration it comes from is a temporary that ends with
// the statement. Calls with the same folder reuse one file, which write truncates first.
ConfigMap parse_text(const TempDir& dir, const std::string& text) {
    return IniFileConfiguration(dir.write("test.ini", text)).value_map();
}

TEST(IniFileGrammar, TextsGiveTheseMaps) {
    struct Case {
        const char* name;
        std::string text;
        ConfigMap expected;
    };
    // Text outside quotes loses its blanks, and where a key is expected its line ends too, and
    // piles up until a delimiter gives it a meaning. In "abc\n[TDC]\nx=1\n" the abc is still
    // pending when the header comes, so the section is abcTDC. In "ab;c\nx=1\n" the comment is
    // skipped and ab is joined by x to the key abx. An unquoted value needs its line end to be
    // stored, so "key=1" at the end of the file yields nothing.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"last value without line end is dropped", "key=1", {}},
        {"last value with line end", "key=1\n", {{":key", "1"}}},
        {"keys before a header have the empty section", "a=1\n[S]\nb=2\n", {{":a", "1"}, {"S:b", "2"}}},
        {"blanks vanish", "my key = my value\n", {{":mykey", "myvalue"}}},
        {"blanks in header vanish", "[ TDC ]\nx=1\n", {{"TDC:x", "1"}}},
        {"carriage return is a blank", "[TDC]\r\nx=1\r\n", {{"TDC:x", "1"}}},
        {"comment after value", "[TDC]\nkey = 1 ; note\n", {{"TDC:key", "1"}}},
        {"semicolon ends a value", "[TDC]\nkey=a;b\n", {{"TDC:key", "a"}}},
        {"quoted semicolon", "[TDC]\nkey=\"a;b\"\n", {{"TDC:key", "a;b"}}},
        {"quotes keep special characters", "x=\" =[]; \"\n", {{":x", " =[]; "}}},
        {"quoted value spans lines", "[TDC]\nx=\"a\nb\"\n", {{"TDC:x", "a\nb"}}},
        {"text before the quote stays", "x=abc\"d e\"\n", {{":x", "abcd e"}}},
        {"closing quote ends the value", "x=\"a\"y=2\n", {{":x", "a"}, {":y", "2"}}},
        {"comment after closing quote", "x=\"a\" ; c\ny=2\n", {{":x", "a"}, {":y", "2"}}},
        {"empty value", "[TDC]\nx=\ny=1\n", {{"TDC:x", ""}, {"TDC:y", "1"}}},
        {"empty key name", "=1\n", {{":", "1"}}},
        {"empty section name", "[]\nx=1\n", {{":x", "1"}}},
        {"line without = runs into the next key", "[TDC]\nabc\nkey=1\n", {{"TDC:abckey", "1"}}},
        {"stray line before a header joins the section", "abc\n[TDC]\nx=1\n", {{"abcTDC:x", "1"}}},
        {"text before a comment joins the next key", "ab;c\nx=1\n", {{":abx", "1"}}},
        {"comments ignore everything", "; \"=[]\nx=1\n", {{":x", "1"}}},
        {"first occurrence wins", "[TDC]\nx=1\nx=2\n[TDC]\nx=3\n", {{"TDC:x", "1"}}},
        {"same key in other section", "[A]\nx=1\n[B]\nx=2\n", {{"A:x", "1"}, {"B:x", "2"}}},
        {"unfinished quote at end is dropped", "x=1\ny=\"abc", {{":x", "1"}}},
        {"unfinished header at end is dropped", "x=1\n[TD", {{":x", "1"}}},
        {"bytes above 127 are ordinary", "x=\xc3\xa9\n", {{":x", "\xc3\xa9"}}},
        {"a byte-order mark before the first header is skipped", "\xEF\xBB\xBF[TDC]\nx=1\n", {{"TDC:x", "1"}}},
        {"a byte-order mark before the first key is skipped", "\xEF\xBB\xBFx=1\n", {{":x", "1"}}},
        {"only the first three bytes can be a mark",
         "x=1\n\xEF\xBB\xBFy=2\n",
         {{":x", "1"}, {":\xEF\xBB\xBFy", "2"}}},
        {"a file of just a mark is empty", "\xEF\xBB\xBF", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_text(dir, c.text), c.expected);
    }
}

TEST(IniFileGrammar, SampleFixture) {
    IniFileConfiguration config(fixture("ini/sample.ini"));
    const ConfigMap expected = {
        {":top", "level"},
        {"TDC:ConfVsn", "1"},
        {"TDC:dev_class", "45"},
        {"TDC:firmware", "fw file 1.2.bit"},
        {"TDC:chmask", "0xFF"},
        {"TDC:name", "abcd e"},
        {"TDC:empty", ""},
        {"TDC:note", "first line\nsecond line"},
        {"device:package_sn", "SN42"},
        {"device:det_type", "2DDLD"},
    };
    EXPECT_EQ(config.value_map(), expected);
    EXPECT_EQ(config.get_int("TDC:chmask", 0), 255);
    EXPECT_EQ(config.get_string("TDC:last", "absent"), "absent");
}

TEST(IniFileErrors, MalformedFilesGiveTheirLine) {
    struct Case {
        const char* file;
        int line;
    };
    // The number tells the kind of mistake, not the place in the INI file: in
    // FailedReloadKeepsTheLastGoodLoad a text of three lines reports 73 for its second equals
    // sign. Two different mistakes share 177.
    const std::vector<Case> cases = {
        {"bad_65_equals_in_section.ini", 65},
        {"bad_73_second_equals_in_value.ini", 73},
        {"bad_85_semicolon_in_section.ini", 85},
        {"bad_105_line_end_in_section.ini", 105},
        {"bad_124_bracket_in_section.ini", 124},
        {"bad_130_bracket_in_value.ini", 130},
        {"bad_147_bracket_where_key_expected.ini", 147},
        {"bad_150_bracket_in_value.ini", 150},
        {"bad_177_quote_where_key_expected.ini", 177},
        {"bad_177_quote_in_section.ini", 177},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            IniFileConfiguration config(fixture(std::string("ini/") + c.file));
            ADD_FAILURE() << "no error raised";
        } catch (const error::BadConfigurationFile& e) {
            EXPECT_EQ(e.code(), -9);
            EXPECT_EQ(std::string(e.what()), "IniFileConfiguration[" + std::to_string(c.line) + "]: Bad inifile");
        }
    }
}

// A path that opens but names no file to read gets the reason after the
// path; such a path must be refused before it is read (a FIFO would wait for
// a writer, /dev/zero never ends).
TEST(IniFileErrors, UnreadablePathNamesThePath) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.write("huge.ini", "");
    // The shift is done in std::uintmax_t because 1 << 32 does not fit an int. The resulting 4 GiB
    // lie far above the limit of 16777216 bytes in the expected message.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 32); // sparse
    const std::string prefix = "IniFileConfiguration[23]: Could not open file: ";
    // A path that does not exist gets no reason: its message ends with the path.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.ini"), ""},         {dir.file(""), ": not a regular file"}, {fifo, ": not a regular file"},
        {"/dev/zero", ": not a regular file"}, {huge, ": larger than 16777216 bytes"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        try {
            IniFileConfiguration config(path);
            ADD_FAILURE() << "no error raised";
        } catch (const error::BadConfigurationFile& e) {
            EXPECT_EQ(e.code(), -9);
            EXPECT_EQ(std::string(e.what()), prefix + path + reason);
        }
    }
}

class IniFileReload : public ::testing::Test {
protected:
    // Rewrites the same device.ini, so a configuration made from an earlier call sees the new text
    // at its next reload.
    std::string write(const std::string& text) { return dir_.write("device.ini", text); }

    TempDir dir_;
};

TEST_F(IniFileReload, FirstLoadReportsNothingChanged) {
    IniFileConfiguration config(write("[TDC]\na=1\nb=2\n"));
    EXPECT_FALSE(config.is_changed("TDC:a"));
    EXPECT_FALSE(config.is_changed("TDC:b"));
    int variable = 0;
    EXPECT_FALSE(config.read_int_if_changed("TDC:a", variable));
    EXPECT_EQ(config.describe(), "inifile configuration with [" + config.path() + "] as parameter");
}

// A change is a difference between the current and the previous load, in either direction: b went
// from 2 to 3, new was added and gone was removed, while a stayed 1.
TEST_F(IniFileReload, ReloadShowsWhatChanged) {
    IniFileConfiguration config(write("[TDC]\na=1\nb=2\ngone=7\n"));
    write("[TDC]\na=1\nb=3\nnew=4\n");
    config.reload();

    EXPECT_FALSE(config.is_changed("TDC:a"));
    EXPECT_TRUE(config.is_changed("TDC:b"));
    EXPECT_TRUE(config.is_changed("TDC:new"));
    EXPECT_TRUE(config.is_changed("TDC:gone"));

    int variable = 5;
    // A removed key counts as changed but has no value to read, so the call returns false and the
    // variable keeps its 5.
    EXPECT_FALSE(config.read_int_if_changed("TDC:gone", variable));
    EXPECT_EQ(variable, 5);
    EXPECT_TRUE(config.read_int_if_changed("TDC:b", variable));
    EXPECT_EQ(variable, 3);

    // A second reload of the same file settles everything.
    config.reload();
    EXPECT_FALSE(config.is_changed("TDC:b"));
    EXPECT_FALSE(config.is_changed("TDC:gone"));
}

// An empty load leaves nothing to compare with, so a key that appears afterwards is not reported
// as changed, unlike TDC:new in the test above.
TEST_F(IniFileReload, LoadAfterAnEmptyOneCountsAsFirst) {
    IniFileConfiguration config(write(""));
    write("[TDC]\na=1\n");
    config.reload();
    EXPECT_FALSE(config.is_changed("TDC:a"));
    EXPECT_EQ(config.get_int("TDC:a", 0), 1);
}

TEST_F(IniFileReload, FailedReloadKeepsTheLastGoodLoad) {
    const std::string path = write("[TDC]\na=1\n");
    IniFileConfiguration config(path);
    // The valid a=2 comes before the faulty line, so this shows that values read before the error
    // do not reach the map.
    write("[TDC]\na=2\nb=x=y\n");
    try {
        config.reload();
        ADD_FAILURE() << "no error raised";
    } catch (const error::BadConfigurationFile& e) {
        EXPECT_EQ(e.code(), -9);
        EXPECT_STREQ(e.what(), "IniFileConfiguration[73]: Bad inifile");
    }
    EXPECT_EQ(config.value_map(), (ConfigMap{{"TDC:a", "1"}}));
    EXPECT_FALSE(config.is_changed("TDC:a"));

    // Now the file cannot be opened at all, and the last good values must survive that as well.
    std::remove(path.c_str());
    EXPECT_THROW(config.reload(), error::BadConfigurationFile);
    EXPECT_EQ(config.get_int("TDC:a", 0), 1);
}

TEST_F(IniFileReload, ReloadDropsMergedValuesAndKeepsOverrides) {
    IniFileConfiguration config(write("[TDC]\na=1\n"));
    IConfiguration extra;
    extra.insert_if_absent("db:k", "v");
    config.merge(extra);
    config.apply_overrides({{"TDC:a", "9"}});
    // Confirms the merge first; without it "gone" below would prove nothing.
    ASSERT_EQ(config.get_string("db:k", ""), "v");

    config.reload();
    // Merged entries sit in the value map, which the reload rebuilds from the file; overrides are
    // kept apart and still hide the file's a=1.
    EXPECT_EQ(config.get_string("db:k", "gone"), "gone");
    EXPECT_EQ(config.get_int("TDC:a", 0), 9);
}

} // namespace
