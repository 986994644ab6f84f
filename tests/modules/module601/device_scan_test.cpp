// Opening a device of module 601: the scan of the connected devices by
// manufacturer and serial number, opening, pipe set-up and the start-up
// writes, with the log lines they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Module601Fixture.h"

namespace {

using Scan = Module601Test;
using Lines = std::vector<std::string>;

// One row of the scan table: the simulated devices, the init string given to create, and what must
// come of it. An empty `opened` means that no open was followed by a reading of the pipe
// time-outs.
struct ScanCase {
    const char* name;
    const char* devices;
    const char* init;
    int result;
    const char* opened; // serial of the device opened for good
};

// Rows with two or more matching devices pin the rule that the later one wins, so the scan cannot
// stop at its first match. Init tokens are split at colons, and a repeated token overrides the
// earlier one: "serial=A1:serial=B2:debug" opens B2. Token names ignore case, while the values of
// serial and manufacturer are compared with it.
TEST_F(Scan, picks_the_last_device_that_matches_and_fails_when_none_does) {
    const ScanCase cases[] = {
        {"two matching devices: the later one", "device A1\ndevice B2", "", 0, "B2"},
        {"serial picks its device", "device ab12\ndevice cd34", "serial=ab12", 0, "ab12"},
        {"SERIAL in capitals, value compared with its case", "device ab12\ndevice AB12\ndevice ab123", "SERIAL=ab12",
         0, "ab12"},
        {"other manufacturer is skipped", "device A1\ndevice B2 manufacturer=Acme", "", 0, "A1"},
        {"configured manufacturer", "device A1\ndevice B2 manufacturer=Acme", "MANUFACTURER=Acme", 0, "B2"},
        {"empty manufacturer switches the test off", "device A1 manufacturer=Acme", "manufacturer=", 0, "A1"},
        {"manufacturer compared with its case", "device A1 manufacturer=vorlandquistek", "", -10, ""},
        {"non-ASCII in the manufacturer fails the default", "device A1 manufacturer=VorlandQuist\xC3\xA9k", "", -10,
         ""},
        {"non-ASCII becomes _", "device A1 manufacturer=VorlandQuist\xC3\xA9k", "manufacturer=VorlandQuist_k", 0,
         "A1"},
        {"device open elsewhere is skipped", "device A1\ndevice B2 opened", "", 0, "A1"},
        {"only a device open elsewhere", "device B2 opened", "", -10, ""},
        {"no device has the serial", "device A1\ndevice B2", "serial=zz99", -10, ""},
        {"no device at all", "", "", -10, ""},
        {"last serial token wins", "device A1\ndevice B2", "serial=A1:serial=B2:debug", 0, "B2"},
        {"USB 2 device", "device A1 usb2", "", 0, "A1"},
    };
    for (const auto& c : cases) {
        scenario.set(c.devices);
        const auto device = open(c.init);
        EXPECT_EQ(device->result(), c.result) << c.name;
        // opened_serial returns the first open that a get_timeout follows, so this check relies on
        // the transcript holding the lines of the current case alone.
        EXPECT_EQ(scenario.opened_serial(), c.opened) << c.name;
    }
}

TEST_F(Scan, no_match_is_reported_as_not_found_and_leaves_every_device_closed) {
    scenario.set("device A1\ndevice B2");
    {
        // Device601 calls destroy only after a create that returned 0, so the close lines counted
        // below come from the failed create itself.
        const auto device = open("serial=zz99");
        EXPECT_EQ(device->result(), -10);
    }
    EXPECT_TRUE(logged("[dev601] device with a given serial is not found\n"));
    EXPECT_EQ(scenario.count_lines_starting("open "), scenario.count_lines_starting("close "));
    // The pipe time-outs are read right after the open for good; none read means that only the
    // scan's own opens took place.
    EXPECT_EQ(scenario.count_lines_starting("get_timeout"), 0u);
    // Both are free for the next one.
    const auto device = open("serial=A1");
    EXPECT_EQ(device->result(), 0);
}

// The three devices must live at the same time. Each create takes one of the two candidates away
// from the next, and the third finds none and gets -10. A device dropped early would be closed and
// become a candidate again.
TEST_F(Scan, a_device_open_through_the_module_is_not_a_candidate_for_the_next) {
    scenario.set("device A1\ndevice B2");
    const auto first = open();
    const auto second = open();
    const auto third = open();
    EXPECT_EQ(first->result(), 0);
    EXPECT_EQ(second->result(), 0);
    EXPECT_EQ(third->result(), -10);
}

TEST_F(Scan, construction_reads_time_outs_flushes_and_writes_the_start_up_registers) {
    scenario.set("device S1");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    // Handle #1 is the scan's open, used to read the manufacturer and closed again; #2 is the open
    // for good. Pipe 0x82 is the read pipe and 0x02 the write pipe. Each 8-byte write carries a
    // register address and its value as two 32-bit words, so {1, 0} sets register 1 to 0. The
    // device is still alive here, hence no close of #2 at the end.
    EXPECT_EQ(scenario.transcript(), (Lines{
                                         "driver_version -> FT_OK",
                                         "library_version -> FT_OK",
                                         "create_list -> FT_OK 1",
                                         "get_list -> FT_OK 1",
                                         "open 0 (S1) -> FT_OK #1",
                                         "manufacturer #1 -> FT_OK",
                                         "close #1 -> FT_OK",
                                         "open 0 (S1) -> FT_OK #2",
                                         "get_timeout #2 0x82 -> FT_OK 5000",
                                         "get_timeout #2 0x02 -> FT_OK 5000",
                                         "flush #2 0x82 -> FT_OK",
                                         "flush #2 0x02 -> FT_OK",
                                         "set_timeout #2 0x02 10000 -> FT_OK",
                                         "write #2 0x02 {1, 0} -> FT_OK 8",
                                         "write #2 0x02 {4, 909127984} -> FT_OK 8",
                                     }));
}

TEST_F(Scan, a_failed_flush_of_the_read_pipe_is_logged_and_construction_goes_on) {
    scenario.set("device S1\ninject flush 1 status=4");
    const auto device = open();
    EXPECT_EQ(device->result(), 0);
    EXPECT_TRUE(logged("[dev601] FT_FlushPipe failed : FT_IO_ERROR\n"));
    // The read pipe is flushed first, so a count of 1 shows that its failure also skips the flush
    // of the write pipe.
    EXPECT_EQ(scenario.count_lines_starting("flush "), 1u);
}

// Covers a failure of either start-up write and a short one: a status of FT_OK with 5 of the 8
// bytes transferred is an error too.
TEST_F(Scan, a_failed_start_up_write_gives_minus_1_and_closes_the_device) {
    for (const char* injection :
         {"inject write 1 status=4", "inject write 2 status=4", "inject write 1 transferred=5"}) {
        scenario.set(std::string("device S1\n") + injection);
        {
            const auto device = open();
            EXPECT_EQ(device->result(), -1) << injection;
        }
        const auto lines = scenario.transcript();
        ASSERT_FALSE(lines.empty());
        // The failed create has to close handle #2 on its own, because the caller gets no device
        // to destroy.
        EXPECT_EQ(lines.back(), "close #2 -> FT_OK") << injection;
    }
}

struct StatusName {
    unsigned status;
    const char* name;
};

TEST_F(Scan, a_failed_open_is_logged_with_the_name_of_its_status) {
    const StatusName cases[] = {
        {1, "FT_INVALID HANDLE"},
        {4, "FT_IO_ERROR"},
        {19, "FT_TIMEOUT"},
        {32, "FT_OTHER_ERROR"},
        {33, "FT Unknown Status Code"},
        {40, "FT Unknown Status Code"},
    };
    for (const auto& c : cases) {
        // The scan's open of the candidate works, the open for good fails.
        scenario.set("device S1\ninject open 2 status=" + std::to_string(c.status));
        const auto device = open();
        // A match that cannot be opened for good gives -1, as distinct from the -10 of a scan
        // without a match.
        EXPECT_EQ(device->result(), -1) << c.status;
        EXPECT_TRUE(logged(std::string("[dev601] FT_Create failed : ") + c.name + "\n")) << c.status;
    }
}

// The scan opens the devices in list order, so open 1 is A1 and open 2 is B2. With B2 failing, the
// earlier match A1 stays selected instead of the whole create failing.
TEST_F(Scan, a_candidate_that_cannot_be_opened_is_passed_over) {
    scenario.set("device A1\ndevice B2\ninject open 2 status=4");
    const auto device = open();
    EXPECT_EQ(device->result(), 0);
    EXPECT_EQ(scenario.opened_serial(), "A1");
}

// An empty manufacturer does not match the default, hence -10; with "manufacturer=" the test is
// off and the same device opens.
TEST_F(Scan, an_unreadable_manufacturer_counts_as_empty) {
    scenario.set("device A1\ninject manufacturer 1 status=4");
    EXPECT_EQ(open()->result(), -10);
    scenario.set("device A1\ninject manufacturer 1 status=4");
    EXPECT_EQ(open("manufacturer=")->result(), 0);
}

TEST_F(Scan, versions_are_always_logged) {
    scenario.set("device S1\ndriver_version 0x01020304\nlibrary_version 0x05060708");
    EXPECT_EQ(open()->result(), 0);
    EXPECT_TRUE(logged("[dev601] USB3 library is loaded. version 0.4.0\n"));
    EXPECT_TRUE(logged("[dev601] Driver version:1.2.3.4\n"));
    // The two versions are split differently: the driver's into four bytes, the library's into two
    // bytes and a 16-bit number. For 0x05060708 the low half 0x0708 is 7 * 256 + 8 = 1800.
    EXPECT_TRUE(logged("[dev601] Library version:5.6.1800\n"));
}

// Texts that the log must and must not contain after one open with the given init string.
struct LevelCase {
    const char* init;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

// The three devices give each level something to report: A1 matches, B2 is a USB 2 device open
// elsewhere (flags 0x3 against 0x4), and C3 has the wrong manufacturer. The string sizes 4 and 14
// in the mismatch line are the lengths of the two names compared. With serial=zz nothing matches,
// so the selection line is missing even at level 2.
TEST_F(Scan, debug_levels_from_the_init_string_choose_the_log_lines) {
    const LevelCase cases[] = {
        {"", {}, {"List of Connected Devices", "device ctor end", "was selected", "rset(", "nr_configs"}},
        {"debug",
         {"[dev601] List of Connected Devices\n", "[dev601]  Device[0]\n",
          "[dev601]   Flags: 0x4 [USB 3] | Type: 600 | ID: 0x0403601F | ftHandle=0x0\n",
          "[dev601]   SerialNumber=A1\n", "[dev601]   Description=USB3 detector\n",
          "[dev601]   Flags: 0x3 [USB 2] | Type: 600 | ID: 0x0403601F | ftHandle=0x0\n"},
         {"device ctor end", "mismatch"}},
        {"DEBUG2",
         {"[dev601] manufacturer mismatch: device[2]=Acme config=VorlandQuistek (string sizes 4 14)\n",
          "[dev601] after scanning devices, device index 0 was selected.\n", "[dev601] device ctor end\n"},
         {"rset(", "nr_configs"}},
        {"debug3",
         {"[dev601] rset(1, 0)\n", "[dev601]  nr_configs 1\n", "[dev601]  confdesc\n", "[dev601]   .bLength 0x09\n",
          "[dev601]   .wTotalLength 0x0049\n", "[dev601]  Pipe 0\n", "[dev601]   .PipeType = FTPipeTypeBulk\n",
          "[dev601]   .PipeId = 0x02\n", "[dev601]  Pipe 1\n", "[dev601]   .PipeId = 0x82\n",
          "[dev601]   .MaximumPacketSize = 0x0400\n"},
         {}},
        {"debug2:serial=zz", {"[dev601] serial number mismatch: device[0]=A1 config=zz\n"}, {"was selected"}},
    };
    for (const auto& c : cases) {
        scenario.set("device A1\ndevice B2 usb2 opened manufacturer=Acme\ndevice C3 manufacturer=Acme");
        // logged() searches the whole capture, so without a fresh log the `absent` texts could be
        // found in the lines of an earlier case.
        restart_log();
        open(c.init);
        for (const char* text : c.present) EXPECT_TRUE(logged(text)) << c.init << ": " << text;
        for (const char* text : c.absent) EXPECT_FALSE(logged(text)) << c.init << ": " << text;
    }
}

TEST_F(Scan, register_write_report_logs_every_register_write) {
    scenario.set("device S1");
    const auto device = open("PRRSETS");
    ASSERT_EQ(device->result(), 0);
    EXPECT_EQ(device->reg_set(0x80000105u, 7), 0);
    // Both lines are searched as one text, which proves their order and that nothing is logged
    // between them. It also shows that the token takes effect before the start-up writes.
    EXPECT_TRUE(logged("[dev601] reg_set(1, 0)\n[dev601] reg_set(4, 909127984)\n"));
    // The address is printed as a signed number: 0x80000105 is 2147483909, and less 2^32 that is
    // -2147483387.
    EXPECT_TRUE(logged("[dev601] reg_set(-2147483387, 7)\n"));
}

} // namespace
