// The old-format ini source as a configuration: what it holds after
// construction, how it reloads, and that a refused file changes nothing.

#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "config/OldIniFileConfiguration.h"
#include "old_format_test_support.h"

using old_format_test::TempIniFile;

namespace {

// Builds OldIniFileConfiguration from temporary old-scheme files and checks its current values,
// previous values and change marks after construction, after a good reload and after a failed one.
// This text is the common starting point: its five old keys become 257 converted ones. Each
// successful load turns the former current map into the previous one, and is_changed compares the
// two, so the expected marks depend on how many loads have gone before. Overrides lie on top of
// both and survive a reload.
const char* const kSingleDevice =
    "[device]\n"
    "class = 2\n"
    "[TDC]\n"
    "I_Mode = 0 ; resolution mode\n"
    "ch0 = 5\n"
    "[QDLD]\n"
    "shift_x1 = 12\n"
    "shift_y1 = 4\n";

// Returns the exception's text, or "no error" when construction succeeds, so that a wrongly
// accepted file shows up as a plain text mismatch in the caller. The error code is checked here
// for every failure.
std::string message_of_construction(const std::string& path) {
    try {
        OldIniFileConfiguration config(path.c_str());
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), error::BadConfigurationFile::kCode);
        return e.what();
    }
    return "no error";
}

TEST(old_ini_file_configuration, holds_only_converted_keys_after_construction) {
    TempIniFile file(kSingleDevice);
    OldIniFileConfiguration config(file.path().c_str());

    EXPECT_EQ(config.value_map().size(), 257u);
    EXPECT_TRUE(config.override_map().empty());
    EXPECT_EQ(config.get_string("DLD:ShiftX", "absent"), "12");
    EXPECT_EQ(config.get_int("TDC:ch0", -1), 5);
    EXPECT_EQ(config.get_string("TDC:I_Mode", "absent"), "absent");
    EXPECT_EQ(config.get_string("device:class", "absent"), "absent");

    // Until the first reload the old file's own keys are the previous values.
    EXPECT_EQ(config.previous_value_map().size(), 5u);
    // DLD:ShiftX is missing from the previous map and TDC:I_Mode from the current one, and either
    // absence counts as a change. TDC:ch0 has the same name and the same text "5" in both schemes,
    // so it stays unmarked.
    EXPECT_TRUE(config.is_changed("DLD:ShiftX"));
    EXPECT_TRUE(config.is_changed("TDC:I_Mode"));
    EXPECT_FALSE(config.is_changed("TDC:ch0"));
}

TEST(old_ini_file_configuration, describes_itself_with_the_path_as_given) {
    TempIniFile file(kSingleDevice);
    // The doubled slash and the "." still lead to the same file, but a normalised path would no
    // longer match the expected text.
    const std::string path = file.dir() + "//./old.ini";
    OldIniFileConfiguration config(path.c_str());
    EXPECT_EQ(config.describe(), "old inifile configuration with [" + path + "] as parameter");
}

TEST(old_ini_file_configuration, construction_reports_read_and_conversion_failures) {
    TempIniFile file("[QDLD]\n4Q_Dld = 2\n");
    EXPECT_EQ(message_of_construction(file.path()),
              "Error during old ini file convertion: "
              "oldnew_inifile_converter[55]: Unsupported configuration for TDC:One_Gpx");

    file.write("[TDC]\nI_Mode=a=b\n");
    EXPECT_EQ(message_of_construction(file.path()), "IniFileConfiguration[73]: Bad inifile");

    file.remove();
    EXPECT_EQ(message_of_construction(file.path()), "IniFileConfiguration[23]: Could not open file: " + file.path());
}

TEST(old_ini_file_configuration, reload_marks_only_converted_texts_that_changed) {
    TempIniFile file(kSingleDevice);
    OldIniFileConfiguration config(file.path().c_str());
    config.apply_overrides({{"DLD:ShiftY", "99"}});

    // Against the first file only I_Mode (0 to 1) and shift_x1 (12 to 13) differ; ch0 and shift_y1
    // keep their texts.
    file.write("[device]\nclass = 2\n[TDC]\nI_Mode = 1\nch0 = 5\n[QDLD]\nshift_x1 = 13\nshift_y1 = 4\n");
    config.reload();

    EXPECT_EQ(config.value_map().size(), 257u);
    EXPECT_EQ(config.get_string("DLD:ShiftX", ""), "13");
    EXPECT_EQ(config.get_string("TDC:GPX_Mode", ""), "I");
    EXPECT_TRUE(config.is_changed("DLD:ShiftX"));
    EXPECT_TRUE(config.is_changed("TDC:GPX_Mode"));
    EXPECT_FALSE(config.is_changed("TDC:ch0"));
    // The file's value is 4 before and after, so the key is unchanged even though the override
    // makes the getter return 99.
    EXPECT_FALSE(config.is_changed("DLD:ShiftY"));
    // Both maps now hold converted keys only, so the old name is absent from each and no longer
    // counts as changed, unlike right after construction.
    EXPECT_FALSE(config.is_changed("TDC:I_Mode"));
    EXPECT_EQ(config.get_string("DLD:ShiftY", ""), "99");
}

// A reload the file no longer supports must not leave the configuration with
// unconverted keys: every reader would silently fall back to its defaults.
TEST(old_ini_file_configuration, failed_reload_keeps_the_last_good_conversion) {
    TempIniFile file(kSingleDevice);
    OldIniFileConfiguration config(file.path().c_str());
    file.write("[device]\nclass = 2\n[QDLD]\nshift_x1 = 13\n");
    // One good reload first, so that the previous map also holds a conversion and not the five old
    // keys left by construction.
    config.reload();
    // Copies, because they have to keep the state from before the failures for comparison with the
    // live maps.
    const ConfigMap values = config.value_map();
    const ConfigMap previous = config.previous_value_map();

    struct Case {
        const char* content; // null: the file is gone
        std::string message;
    };
    // One failure for each stage: converting the keys, parsing the text and opening the file. All
    // run against the same configuration, so damage done by one would also show in the next.
    const Case cases[] = {
        {"[device]\nclass = 2\n[control]\nEnable_HWBinning = 2\n",
         "Error during old ini file convertion: "
         "oldnew_inifile_converter[660]: Unsupported Enable_HWBinning in old inifile"},
        {"[device]\nclass = 2\n]\n", "IniFileConfiguration[147]: Bad inifile"},
        {nullptr, "IniFileConfiguration[23]: Could not open file: " + file.path()},
    };
    for (const Case& c : cases) {
        if (c.content)
            file.write(c.content);
        else
            file.remove();
        try {
            config.reload();
            ADD_FAILURE() << "reload accepted: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), error::BadConfigurationFile::kCode);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(config.value_map(), values) << c.message;
        // The previous map must stay as well: a failed reload that had already moved the current
        // values there would spoil later change marks.
        EXPECT_EQ(config.previous_value_map(), previous) << c.message;
    }

    // A good file afterwards is taken up as usual.
    file.write("[device]\nclass = 2\n[QDLD]\nshift_x1 = 14\n");
    config.reload();
    EXPECT_EQ(config.get_string("DLD:ShiftX", ""), "14");
    // Compared with the last good load, 13 has become 14; the refused files in between leave no
    // trace.
    EXPECT_TRUE(config.is_changed("DLD:ShiftX"));
    EXPECT_FALSE(config.is_changed("TDC:GPX_Mode"));
}

} // namespace
