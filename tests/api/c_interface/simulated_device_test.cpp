// A client's road through the C interface with the simulated device: open,
// query, measure, close, and the errors along the way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/CommandOutput.h"
#include "support/ChildProcess.h"
#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// Runs a client's calls against handles opened from ini files that the tests write themselves, and
// pins the exact return codes, numbers and texts that come back. A measuring test registers a
// CompletionRecorder before the start, waits on it, then closes the handle while the recorder
// still exists. The configuration tests put an override set, an ini file and an SQLite file in
// place and read single keys back through key_of. Failing opens whose log text matters run in a
// second copy of this very program, because the log level can be set only once per process.
class SimulatedDevice : public ::testing::Test {
protected:
    // The extra text is pasted into the ini as it stands. Bare keys such as "iterations=3" land in
    // the [control] section the file is in at that point, while text that brings its own "[TDC]"
    // header changes the section for what follows. Returns the handle, or a negative code when the
    // open fails.
    int open(const std::string& extra = "", const std::string& det_type = "TDC") {
        return zk_tdc_init_inifile(files.ini(extra, det_type).c_str());
    }
    SimulatedDeviceFiles files;
};

// Closing 1 and then 0 makes 0 the next handle given out, then 1. With both freed numbers used up
// and 2 still open, the fourth open gets the new number 3. The literal numbers suppose that no
// handle is still open from an earlier test.
TEST_F(SimulatedDevice, handles_are_reused_most_recently_freed_first) {
    const std::string ini = files.ini();
    const int h0 = zk_tdc_init_inifile(ini.c_str());
    const int h1 = zk_tdc_init_inifile(ini.c_str());
    const int h2 = zk_tdc_init_inifile(ini.c_str());
    ASSERT_EQ(h0, 0);
    ASSERT_EQ(h1, 1);
    ASSERT_EQ(h2, 2);
    EXPECT_EQ(zk_tdc_deinit2(1), 0);
    EXPECT_EQ(zk_tdc_deinit2(0), 0);
    // A second close of the same handle is refused and must not put 0 on the free list twice, or
    // two of the opens below would share it.
    EXPECT_EQ(zk_tdc_deinit2(0), -10);
    EXPECT_EQ(zk_tdc_init_inifile(ini.c_str()), 0);
    EXPECT_EQ(zk_tdc_init_inifile(ini.c_str()), 1);
    EXPECT_EQ(zk_tdc_init_inifile(ini.c_str()), 3);
    for (int h : {0, 1, 2, 3}) EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// Some editors save a UTF-8 byte-order mark before the first section.
TEST_F(SimulatedDevice, ini_file_saved_with_a_byte_order_mark_opens_and_measures) {
    // The marked file is a working ini read back and given three bytes in front, so the mark is
    // the only difference from a file that opens.
    const std::string ini = files.ini();
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.write("marked.ini", "\xEF\xBB\xBF" + text);
    const int h = zk_tdc_init_inifile(files.path("marked.ini").c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    EXPECT_EQ(zk_tdc_start_measure2(h, 10), 0);
    EXPECT_TRUE(completion.wait_for(1));
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// With no measurement started the status is 1 and there is nothing to stop, which the interrupt
// answers with -11. The status variable starts at -1 so that a call that wrote nothing would fail
// the check.
TEST_F(SimulatedDevice, idle_device_reports_idle_and_refuses_an_interrupt) {
    const int h = open();
    ASSERT_GE(h, 0);
    int status = -1;
    EXPECT_EQ(zk_tdc_get_status2(h, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(zk_tdc_interrupt2(h), -11);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

TEST_F(SimulatedDevice, measurement_completes_with_reason_1_on_a_library_thread) {
    // The iteration count belongs to one start: three iterations still give a single callback, not
    // three.
    for (const char* iterations : {"1", "3"}) {
        const int h = open(std::string("iterations=") + iterations + "\n");
        ASSERT_GE(h, 0) << iterations;
        CompletionRecorder completion;
        EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        EXPECT_EQ(zk_tdc_start_measure2(h, 10), 0);
        ASSERT_TRUE(completion.wait_for(1)) << "iterations " << iterations;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // no second callback follows
        EXPECT_EQ(completion.reasons(), std::vector<int>{1}) << "iterations " << iterations;
        EXPECT_NE(completion.thread(), std::this_thread::get_id());
        int status = -1;
        // The callback can arrive before the device reports idle, so the status is polled up to
        // 200 times with 5 ms between, about a second, instead of being read once.
        for (int i = 0; i < 200 && status != 1; ++i) {
            zk_tdc_get_status2(h, &status);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

// The second argument of the property query picks the record, and the struct passed must be the
// one for that number: 3 fills the event record sizes, 1 the delay-line properties. The sizes are
// compared as exact numbers, so a change in any of the three shows here.
TEST_F(SimulatedDevice, format_bin_size_and_property_records) {
    const int h = open();
    ASSERT_GE(h, 0);
    zk_tdc_format format{};
    EXPECT_EQ(zk_tdc_get_format2(h, &format), 0);
    EXPECT_TRUE(format.total_bits == 32 || format.total_bits == 64);
    EXPECT_GT(format.time_data_length, 0); // a TDC reports hit times
    double binsize = 0;
    EXPECT_EQ(zk_tdc_get_binsize2(h, &binsize), 0);
    EXPECT_GT(binsize, 0.0);

    zk_event_record_sizes_t sizes{};
    EXPECT_EQ(zk_tdc_get_device_properties2(h, 3, &sizes), 0);
    EXPECT_EQ(sizes.dld_event, 48u);
    EXPECT_EQ(sizes.tdc_event, 40u);
    EXPECT_EQ(sizes.dld_event_ext, 56u);
    zk_dld_properties_t properties{};
    EXPECT_EQ(zk_tdc_get_device_properties2(h, 1, &properties), -9000); // not a DLD
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// Query 1, which a plain TDC refuses with -9000, is answered once det_type is 2DDLD. Only non-zero
// extents are asked for, so the test does not depend on the default geometry.
TEST_F(SimulatedDevice, delay_line_detector_reports_its_geometry) {
    const int h = open("", "2DDLD");
    ASSERT_GE(h, 0);
    zk_dld_properties_t properties{};
    EXPECT_EQ(zk_tdc_get_device_properties2(h, 1, &properties), 0);
    EXPECT_GT(properties.size_x, 0u);
    EXPECT_GT(properties.size_y, 0u);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// Lines for the [TDC] section, each ended by a newline, and the bin size that must come back.
struct BinSizeCase {
    const char* tdc_keys;
    double binsize;
};

// The largest RefClkDiv still gives a finite bin size, and MSet counts only
// in GPX mode M.
TEST_F(SimulatedDevice, timing_keys_at_the_edge_of_a_finite_bin_size_still_open) {
    // 25 times 2 to the 1019 is 1.5625 times 2 to the 1023, just inside the range of a double; one
    // step more would overflow, and the table of init errors below has 1020 refused. The other two
    // rows both expect the same value, about 0.0274: MSet=-1 is harmless in mode R, and MSet=0 is
    // the lowest value mode M takes.
    const BinSizeCase cases[] = {
        {"GPX_Mode=I\nRefClkDiv=1019\nHSDiv=1\n", std::ldexp(25.0, 1019) / 216.0},
        {"GPX_Mode=R\nMSet=-1\n", 128.0 * 25.0 / 216.0 / 180.0 / 3.0},
        {"GPX_Mode=M\nMSet=0\n", 128.0 * 25.0 / 216.0 / 180.0 / 3.0},
    };
    for (const auto& c : cases) {
        // The case's keys must stand before the [device] header to count as [TDC] keys. The
        // simulation file has to exist already, since an absent one fails the open with -18.
        files.write("timing.ini", std::string("[TDC]\nConfVsn=1\n") + c.tdc_keys +
                                      "SimulationDataFile=" + files.path("sim.txt") +
                                      "\n[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n");
        const int h = zk_tdc_init_inifile(files.path("timing.ini").c_str());
        ASSERT_GE(h, 0) << c.tdc_keys;
        double binsize = 0;
        EXPECT_EQ(zk_tdc_get_binsize2(h, &binsize), 0) << c.tdc_keys;
        // Compares within a few units in the last place, so the order of the divisions may differ
        // from the table's.
        EXPECT_DOUBLE_EQ(binsize, c.binsize) << c.tdc_keys;
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

// The sum of common and channel shift leaves the int range; the device takes
// it (the sum is held at the register's limit) at set-up, on the client's
// calls and at the next measurement start.
TEST_F(SimulatedDevice, shift_sums_beyond_the_int_range_are_taken) {
    // The sums are 2147483648 and -2147483649, each one step outside the int range.
    for (const char* ini_shifts : {"CommonShift=2147483647\nch0=1\n", "CommonShift=-2147483648\nch0=-1\n"}) {
        // Debug level 2 has the start write the corrections again.
        files.write("shifts.ini",
                    std::string("[TDC]\nConfVsn=1\n") + ini_shifts + "SimulationDataFile=" + files.path("sim.txt") +
                        "\n[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\nDebugLevel=2\n");
        const int h = zk_tdc_init_inifile(files.path("shifts.ini").c_str());
        ASSERT_GE(h, 0) << ini_shifts;
        CompletionRecorder completion;
        EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        EXPECT_EQ(zk_tdc_start_measure2(h, 10), 0) << ini_shifts;
        EXPECT_TRUE(completion.wait_for(1)) << ini_shifts;
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }

    const int h = open();
    ASSERT_GE(h, 0);
    int count = 0;
    // The number of channels is known only after the call, so the buffer has room for 64; the
    // device then reports 16.
    std::vector<int> shifts(64, 0);
    ASSERT_EQ(zk_tdc_get_corrections2(h, &count, shifts.data()), 0);
    ASSERT_EQ(count, 16);
    // The common shift is set first, so the corrections call is the one that meets the sum INT_MAX
    // + 1. When the common shift then moves to INT_MIN the channels still hold 1, which stays in
    // range, and the following call with -1 goes below it.
    shifts.assign(16, 1);
    EXPECT_EQ(zk_tdc_set_common_shift2(h, INT_MAX), 0);
    EXPECT_EQ(zk_tdc_set_corrections2(h, 16, shifts.data(), 0), 0);
    shifts.assign(16, -1);
    EXPECT_EQ(zk_tdc_set_common_shift2(h, INT_MIN), 0);
    EXPECT_EQ(zk_tdc_set_corrections2(h, 16, shifts.data(), 0), 0);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// -2147483648 has no positive int; it gives the same stream layout as the
// next value up, whose channel width is just as far outside the word.
TEST_F(SimulatedDevice, lowest_rd_format_gives_the_layout_of_its_neighbour) {
    // Both records start zeroed because memcmp compares all bytes, including padding and fields
    // the library may leave alone.
    zk_tdc_format formats[2]{};
    const char* const values[2] = {"-2147483648", "-2147483647"};
    for (int i = 0; i < 2; ++i) {
        const int h = open(std::string("[TDC]\nRD_Format=") + values[i] + "\n");
        ASSERT_GE(h, 0) << values[i];
        EXPECT_EQ(zk_tdc_get_format2(h, &formats[i]), 0) << values[i];
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
    // Without this check two records that were never filled would also compare equal.
    EXPECT_EQ(formats[0].total_bits, 32);
    EXPECT_EQ(std::memcmp(&formats[0], &formats[1], sizeof formats[0]), 0);
}

// Reads one "section:key" of an open device: "default" means that no source has the key, "<error>"
// that the call failed. The buffer is filled with 'x', so the end of the string has to be written
// by the library. With buf_len 5, "from override" comes back as "from", four characters and the
// terminator.
std::string key_of(int h, const char* key, size_t buf_len = 64) {
    std::vector<char> buf(buf_len, 'x');
    if (zk_tdc_config_get_key(h, key, buf.data(), buf.size(), "default") != 0) return "<error>";
    return buf.data();
}

// Creates one table of section, key and value rows, all text. The values are pasted into SQL
// literals, so they must hold no single quote. A failed ASSERT leaves only this helper; the
// calling test goes on.
void make_database(const std::string& path, const std::string& table,
                   const std::vector<std::array<const char*, 3>>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string create = "create table \"" + table + "\" (section text, key text, value text)";
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto& row : rows) {
        const std::string insert = std::string("insert into \"") + table + "\" values ('" + row[0] + "','" + row[1] +
                                   "','" + row[2] + "')";
        ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
}

TEST_F(SimulatedDevice, configuration_precedence_is_override_ini_database_default) {
    // The serial P7 in package_sn is what ties the device to the table inifile_P7.
    const std::string ini =
        files.ini("[extra]\nini_and_db=from_ini\nini_db_override=from_ini\n[device]\npackage_sn=P7\n");
    // Each key is present in a different set of sources: db_only in the database alone, ini_and_db
    // also in the ini, ini_db_override in all three. The value read back therefore names the
    // source that won.
    make_database(files.path("databk.db"), "inifile_P7",
                  {{"extra", "ini_and_db", "from db"},
                   {"extra", "db_only", "from db"},
                   {"extra", "ini_db_override", "from db"}});
    const int overrides = zk_tdc_overrides_create();
    ASSERT_GE(overrides, 0);
    ASSERT_EQ(zk_tdc_overrides_add_entry(overrides, "extra", "ini_db_override", "from override"), 0);

    // The database is looked up in the working directory.
    char cwd[4096];
    // The working directory is shared by the whole process, so it is changed for the open alone
    // and put back before the handle is checked; a failed open then leaves later tests where they
    // were.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(files.dir().c_str()), 0);
    const int h = zk_tdc_init_inifile_override(ini.c_str(), overrides);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(zk_tdc_overrides_close(overrides), 0); // the device keeps its copy

    EXPECT_EQ(key_of(h, "extra:ini_db_override"), "from override");
    EXPECT_EQ(key_of(h, "extra:ini_and_db"), "from_ini");
    EXPECT_EQ(key_of(h, "extra:db_only"), "from db");
    EXPECT_EQ(key_of(h, "extra:nowhere"), "default");
    EXPECT_EQ(key_of(h, "extra:ini_db_override", 5), "from"); // cut to the buffer
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// A database the device's table cannot be read from adds nothing and
// stops nothing: the device opens on its ini file alone.
TEST_F(SimulatedDevice, unreadable_database_leaves_the_ini_configuration_and_opens) {
    // Each case writes its own kind of unusable databk.db at the path it is given.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"a file that is no database",
         [this](const std::string&) { files.write("databk.db", std::string(4096, '\x5a')); }},
        {"no table for this device",
         [](const std::string& path) {
             // The other device's table does hold db_only, so a lookup that ignored the serial
             // would return "from db" below instead of the default.
             make_database(path, "inifile_OTHER", {{"extra", "db_only", "from db"}});
         }},
        {"the table lacks the key column",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             // EXPECT, not ASSERT, so that the database is closed even if a statement fails.
             EXPECT_EQ(sqlite3_exec(db,
                                    "create table inifile_P7 (section text, value text);"
                                    " insert into inifile_P7 values ('extra','from db')",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    const std::string ini = files.ini("[extra]\nini_only=from_ini\n[device]\npackage_sn=P7\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // sqlite3_open would open the previous case's file, and creating a table in the garbage of
        // the first case would fail. In the first round there is nothing to remove, so the result
        // is not looked at.
        std::remove(files.path("databk.db").c_str());
        c.make(files.path("databk.db"));
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(files.dir().c_str()), 0);
        const int h = zk_tdc_init_inifile(ini.c_str());
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_GE(h, 0);
        EXPECT_EQ(key_of(h, "extra:ini_only"), "from_ini");
        EXPECT_EQ(key_of(h, "extra:db_only"), "default");
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

TEST_F(SimulatedDevice, previous_scheme_file_opens_and_reads_back_converted_keys) {
    // Unlike the other ini files written out here, this one has no ConfVsn and says class where
    // they say dev_class.
    files.write("old.ini", "[device]\nclass=1\nsn=OLD42\n[control]\niterations=2\n");
    const int overrides = zk_tdc_overrides_create();
    ASSERT_GE(overrides, 0);
    // Old files never name the simulation; it is asked for on top.
    zk_tdc_overrides_add_entry(overrides, "control", "Simulation", "1");
    zk_tdc_overrides_add_entry(overrides, "TDC", "SimulationDataFile", files.path("sim.txt").c_str());
    const int h = zk_tdc_init_inifile_override(files.path("old.ini").c_str(), overrides);
    // Closed before the handle is checked, so the override set is released even when the open
    // failed.
    zk_tdc_overrides_close(overrides);
    ASSERT_GE(h, 0);
    // dev_count, dev_class and det_type are not in the file; had the conversion not supplied them,
    // key_of would return "default".
    EXPECT_EQ(key_of(h, "device:dev_count"), "1");
    EXPECT_EQ(key_of(h, "device:dev_class"), "1");
    EXPECT_EQ(key_of(h, "device:sn"), "OLD42");
    EXPECT_EQ(key_of(h, "device:det_type"), "2DDLD");
    EXPECT_EQ(key_of(h, "control:iterations"), "2");
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// The log level is fixed by the first message of a process, so each failing
// init whose message is checked runs in a fresh copy of this program.
const int fresh_init_case = [] {
    // This runs while the program's globals are initialised, before main and so before any test.
    // With the variable set, the process makes one init, prints its code in brackets, as in
    // "[-10]", and leaves; _Exit skips destructors and exit handlers, so nothing else adds to the
    // output.
    if (const char* ini = std::getenv("ZK_FRESH_INIT_CASE")) {
        std::fprintf(stderr, "[%d]", zk_tdc_init_inifile(ini));
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}();

std::string output_of_fresh_init(const std::string& ini) {
    // The parent's process number is written into the path because /proc/self/exe would name the
    // shell that runs the command. The log and the code both go to stderr, which is redirected
    // into the captured output. The ini path stands in single quotes and must contain none itself.
    const std::string command = "ZK_FRESH_INIT_CASE='" + ini + "' /proc/" + std::to_string(getpid()) + "/exe 2>&1";
    return command_output(command);
}

// One failing open: the ini text, the code the init must return and the message it must log,
// without the "(EE): " in front.
struct InitErrorCase {
    const char* name;
    std::string ini_text;
    int code;
    std::string message;
};

TEST_F(SimulatedDevice, init_errors_give_their_codes_and_messages) {
    // Ends with a newline so that it can be put between other [TDC] keys.
    const std::string sim = "SimulationDataFile=" + files.path("sim.txt") + "\n";
    // Each row breaks one thing in an otherwise complete configuration. The messages are matched
    // together with the name and the number in brackets, so a change to either in the library has
    // to be carried over here.
    const InitErrorCase cases[] = {
        {"no device count", "[TDC]\nConfVsn=1\n" + sim + "[control]\nSimulation=1\n", -10,
         "DeviceDescriptor[62]: No device:dev_count field in the inifile found"},
        {"two devices", "[TDC]\nConfVsn=1\n" + sim + "[device]\ndev_count=2\n[control]\nSimulation=1\n", -9000,
         "DeviceDescriptor[66]: Compound device are not yet supported"},
        // The path as the library looked for it, and the system's reason.
        {"missing simulation file",
         "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("absent.txt") +
             "\n[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n",
         -18, "GPX_Dummy[333]: FpgaDummy: " + files.path("absent.txt") + ": No such file or directory"},
        // A relative path is taken from the working folder, not the ini's.
        {"missing simulation file by a relative path",
         "[TDC]\nConfVsn=1\nSimulationDataFile=words/absent.txt\n[device]\ndev_count=1\ndet_type=TDC\n"
         "[control]\nSimulation=1\n",
         -18,
         "GPX_Dummy[333]: FpgaDummy: " + (std::filesystem::current_path() / "words/absent.txt").string() +
             ": No such file or directory"},
        {"unknown device type",
         "[TDC]\nConfVsn=1\n" + sim + "[device]\ndev_count=1\ndet_type=FOO\n[control]\nSimulation=1\n", -7,
         "DLD[2135]: device type is not supported"},
        {"unknown transport module class", "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=77\n",
         -12, "Library[45]: Could not load library zkDeviceClass770"},
        {"failed data-processing activation",
         "[TDC]\nConfVsn=1\n" + sim + "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\ndpType=3\n",
         -9000, "DLD[471]: dp activation failure"},
        // Timing keys whose bin size would be infinite or not positive.
        {"HSDiv 0",
         "[TDC]\nConfVsn=1\nHSDiv=0\n" + sim + "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n", -7,
         "ReadConfiguration[47]: TDC:HSDiv must not be 0"},
        {"RefClkDiv 1020",
         "[TDC]\nConfVsn=1\nRefClkDiv=1020\n" + sim +
             "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n",
         -7, "ReadConfiguration[49]: TDC:RefClkDiv must lie between 0 and 1019"},
        {"RefClkDiv -1",
         "[TDC]\nConfVsn=1\nRefClkDiv=-1\n" + sim + "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n",
         -7, "ReadConfiguration[49]: TDC:RefClkDiv must lie between 0 and 1019"},
        {"MSet -1 in mode M",
         "[TDC]\nConfVsn=1\nGPX_Mode=M\nMSet=-1\n" + sim +
             "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n",
         -7, "ReadConfiguration[51]: TDC:MSet must not be negative in GPX mode M"},
    };
    for (const auto& c : cases) {
        // Most rows already have a [control] section, so this adds a second header of the same
        // name; the keys under both must count, Simulation from the first and the log level from
        // this one.
        files.write("bad.ini", c.ini_text + "[control]\nLog1Level=ERROR\n");
        const std::string out = output_of_fresh_init(files.path("bad.ini"));
        // The output may hold more than the one message, so both checks search in it. The brackets
        // keep -7 from being found inside a longer number, and as the codes are negative they
        // cannot match the positive number in a message.
        EXPECT_NE(out.find(std::string("(EE): ") + c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_NE(out.find("[" + std::to_string(c.code) + "]"), std::string::npos) << c.name << ": " << out;
    }
}

} // namespace

namespace {

// A detector reached through a transport module (a fake one from the test
// tree) whose data reads fail after the measurement starts.
TEST(ModuleDevice, lost_connection_reaches_the_callback_and_later_calls) {
    // Neither Simulation nor a data file is set, so dev_class decides where the device comes from.
    SimulatedDeviceFiles files;
    files.write("module.ini",
                "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=92\nsn=\"gpx:read=-5:readok=2\"\n");
    const int h = zk_tdc_init_inifile(files.path("module.ini").c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    // The start itself still succeeds; the failure comes later, as the reason of the completion
    // callback.
    EXPECT_EQ(zk_tdc_start_measure2(h, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));
    EXPECT_EQ(completion.reasons().front(), -90);
    int status = 0;
    // Once the connection is lost, each of these calls answers -90, even the interrupt, which on a
    // merely idle device gives -11.
    EXPECT_EQ(zk_tdc_get_status2(h, &status), -90);
    EXPECT_EQ(zk_tdc_start_measure2(h, 100), -90);
    EXPECT_EQ(zk_tdc_interrupt2(h), -90);
    const auto before = std::chrono::steady_clock::now();
    // Closing must still succeed after the loss, as it is what gives the handle back.
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10)); // hang guard only
}

} // namespace
