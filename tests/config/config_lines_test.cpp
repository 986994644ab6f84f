/*
 * Checks the configuration that is built from an array of C strings. The constructor reads the
 * array in groups of section, key and value, joins the first two with a colon and stops at a null
 * section. The tests compare the resulting value map and then read it through the inherited
 * getters and change detection.
 */
#include <gtest/gtest.h>

#include "config/ConfigLineConfiguration.h"

namespace {

TEST(ConfigLines, GroupsOfThreeUpToTheNullSection) {
    // The null pointer sits where a section would start and is the only end mark. An empty string
    // is ordinary text there and gives the key ":k".
    const char* const lines[] = {
        "TDC",    "x",          "1",     "TDC",  "x",    "2",   // the first group of a key wins
        "device", "package_sn", "SN 1",  " sp ", " k ",  " v ", // texts are taken as they stand
        "",       "k",          "",      "TDC",  "semi", "a;b=[c]",
        nullptr,  "TDC",        "after", "end", // past the end marker: never read
    };
    ConfigLineConfiguration config(lines);
    EXPECT_EQ(config.value_map(), (ConfigMap{
                                      {"TDC:x", "1"},
                                      {"device:package_sn", "SN 1"},
                                      {" sp : k ", " v "},
                                      {":k", ""},
                                      {"TDC:semi", "a;b=[c]"},
                                  }));
    EXPECT_EQ(config.describe(), "configline configuration");
}

TEST(ConfigLines, LeadingNullGivesAnEmptyConfiguration) {
    const char* const lines[] = {nullptr};
    ConfigLineConfiguration config(lines);
    EXPECT_TRUE(config.value_map().empty());
}

// A reload neither drops the values nor turns them into previous ones, so the key still reads as
// changed and 0x10 is stored into the variable as 16.
TEST(ConfigLines, ValuesStayAfterReloadAndEveryKeyReadsAsChanged) {
    const char* const lines[] = {"TDC", "x", "0x10", nullptr};
    ConfigLineConfiguration config(lines);
    config.reload();
    EXPECT_EQ(config.get_int("TDC:x", 0), 16);
    EXPECT_TRUE(config.is_changed("TDC:x"));
    int variable = 0;
    EXPECT_TRUE(config.read_int_if_changed("TDC:x", variable));
    EXPECT_EQ(variable, 16);
}

} // namespace
