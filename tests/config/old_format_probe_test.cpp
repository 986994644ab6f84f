// Telling the current key scheme from the previous one, and loading an ini
// file in whichever scheme it is written.

#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "config/ConfigVersionProbe.h"
#include "config/OldIniFileConfiguration.h"
#include "old_format_test_support.h"

using old_format_test::make_config;
using old_format_test::TempIniFile;

namespace {

// Feeds small key sets to probe_config_version and whole ini texts to load_inifile_configuration,
// then checks the number or the configuration that comes back. The two halves belong together: a
// file that probes as 1 is loaded unchanged, one that probes as 0 goes through the old-key
// conversion, and 2 is refused as a wrong version. The probe cases run as one parameterised suite
// over ProbeCase, while the loading tests write real files through TempIniFile and need no order
// among themselves.
struct ProbeCase {
    const char* name;
    IConfiguration config;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is printed by its name
// instead of as a dump of the struct's bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeConfigVersion : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeConfigVersion, names_the_scheme) {
    EXPECT_EQ(probe_config_version(GetParam().config), GetParam().expected);
}

// TDC:ConfVsn decides first, and device:class counts only when the version is absent or reads
// "novsn". Then a device:class other than "nodev", even an empty one, gives 0, and no such key
// gives 1. A version that is present but yields no int, such as "", "v1" or twenty nines, gives 2,
// while "1abc" still gives 1 from its leading digits. The case names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    old_format_keys, ProbeConfigVersion,
    ::testing::Values(
        ProbeCase{"version_1_beats_device_class", make_config({{"TDC:ConfVsn", "1"}, {"device:class", "2"}}), 1},
        ProbeCase{"version_0_without_device_class", make_config({{"TDC:ConfVsn", "0"}}), 0},
        ProbeCase{"hex_version_1", make_config({{"TDC:ConfVsn", "0x1"}}), 1},
        ProbeCase{"version_1_with_trailing_text", make_config({{"TDC:ConfVsn", "1abc"}}), 1},
        ProbeCase{"version_2", make_config({{"TDC:ConfVsn", "2"}}), 2},
        ProbeCase{"version_7", make_config({{"TDC:ConfVsn", "7"}}), 7},
        ProbeCase{"empty_version", make_config({{"TDC:ConfVsn", ""}}), 2},
        ProbeCase{"version_without_number", make_config({{"TDC:ConfVsn", "v1"}}), 2},
        ProbeCase{"version_beyond_int", make_config({{"TDC:ConfVsn", "99999999999999999999"}}), 2},
        ProbeCase{"version_text_novsn_counts_as_absent",
                  make_config({{"TDC:ConfVsn", "novsn"}, {"device:class", "2"}}), 0},
        ProbeCase{"neither_key", make_config({{"device:dev_class", "2"}}), 1},
        ProbeCase{"device_class_any_text", make_config({{"device:class", "2"}}), 0},
        ProbeCase{"device_class_empty", make_config({{"device:class", ""}}), 0},
        ProbeCase{"device_class_zero", make_config({{"device:class", "0"}}), 0},
        ProbeCase{"device_class_text_nodev_counts_as_absent", make_config({{"device:class", "nodev"}}), 1},
        ProbeCase{"keys_compared_by_case", make_config({{"tdc:ConfVsn", "5"}, {"device:Class", "2"}}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(old_format_probe, reads_overrides_as_the_getters_do) {
    IConfiguration config = make_config({{"device:class", "2"}});
    // The stored device:class alone would give 0, so a result of 1 shows that the probe saw the
    // override.
    config.apply_overrides({{"TDC:ConfVsn", "1"}});
    EXPECT_EQ(probe_config_version(config), 1);
}

TEST(old_format_load_inifile, keeps_a_current_scheme_file_as_it_is) {
    TempIniFile file("[TDC]\nConfVsn=1\nch0=5\n[device]\nclass=2\n");
    const std::unique_ptr<IConfiguration> config = load_inifile_configuration(file.path().c_str());
    EXPECT_EQ(config->describe(), "inifile configuration with [" + file.path() + "] as parameter");
    EXPECT_EQ(config->get_string("device:class", "absent"), "2");
    // Three keys were written and three are held; a conversion would have filled the map to 257
    // entries.
    EXPECT_EQ(config->value_map().size(), 3u);
}

TEST(old_format_load_inifile, converts_a_previous_scheme_file) {
    // With no ConfVsn in the file, class=3 alone marks it as the previous scheme.
    TempIniFile file("[device]\nclass=3\n[TDC]\nI_Mode=1\n");
    const std::unique_ptr<IConfiguration> config = load_inifile_configuration(file.path().c_str());
    EXPECT_NE(dynamic_cast<OldIniFileConfiguration*>(config.get()), nullptr);
    EXPECT_EQ(config->value_map().size(), 257u);
    EXPECT_EQ(config->get_string("device:dev_class", "absent"), "3");
    EXPECT_EQ(config->get_string("TDC:GPX_Mode", "absent"), "I");
    EXPECT_EQ(config->get_string("device:class", "absent"), "absent");
}

TEST(old_format_load_inifile, refuses_what_it_cannot_read_with_the_configuration_error) {
    struct Case {
        const char* content;
        std::string message;
    };
    TempIniFile file("");
    // The first two texts probe as 2, the first although device:class is present. The third states
    // version 0, so it reaches the converter and fails there, and the unclosed section header in
    // the last one already fails in the ini reader.
    const Case cases[] = {
        {"[TDC]\nConfVsn=2\n[device]\nclass=2\n", "zkTDC[402]: Inifile has wrong version"},
        {"[TDC]\nConfVsn=\n", "zkTDC[402]: Inifile has wrong version"},
        {"[TDC]\nConfVsn=0\n[QDLD]\n4Q_Dld=2\n",
         "Error during old ini file convertion: oldnew_inifile_converter[55]: Unsupported configuration for TDC:One_Gpx"},
        {"[TDC\n", "IniFileConfiguration[105]: Bad inifile"},
    };
    for (const Case& c : cases) {
        file.write(c.content);
        try {
            load_inifile_configuration(file.path().c_str());
            ADD_FAILURE() << "accepted: " << c.content;
        } catch (const Exception& e) {
            // Caught through the base class, so the code is what proves that each of these
            // failures is reported as a bad configuration file.
            EXPECT_EQ(e.code(), error::BadConfigurationFile::kCode) << c.content;
            EXPECT_EQ(std::string(e.what()), c.message) << c.content;
        }
    }

    file.remove();
    try {
        load_inifile_configuration(file.path().c_str());
        ADD_FAILURE() << "accepted a missing file";
    } catch (const error::BadConfigurationFile& e) {
        EXPECT_EQ(std::string(e.what()), "IniFileConfiguration[23]: Could not open file: " + file.path());
    }
}

} // namespace
