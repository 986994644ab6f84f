// Register access and FIFO reads of module 601 over the simulated bridge:
// the requests on the pipes, the answers, the events, and how the module
// keeps the pipe protocol in step when a transfer fails or ends short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Module601Fixture.h"

namespace {

using Access = Module601Test;
using Lines = std::vector<std::string>;

// The module's buffer size, which is 1024 packets of 1024 bytes.
constexpr unsigned kMiB = 1048576;

// A register is read by writing its number to register 0 and then reading 4 bytes. This happens
// for register 12 and then for register 3, whose answer 7 is written to register 8 as the number
// of packets wanted; the data read then asks for 7 * 1024 = 7168 bytes.
TEST_F(Access, a_fifo_read_asks_for_status_and_fill_count_then_requests_and_reads_the_packets) {
    scenario.set("device S1\nfifo 7");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    std::vector<unsigned char> buffer(kMiB);
    // Transfers made while opening are left out. The time-out of pipe 0x02 was set there, so only
    // the one for pipe 0x82 appears below, just before its first read.
    const size_t mark = scenario.transcript().size();
    EXPECT_EQ(device->read_data(buffer.data(), kMiB), 7 * 1024);
    EXPECT_EQ(scenario.transcript_since(mark), (Lines{
                                                   "write #2 0x02 {0, 12} -> FT_OK 8",
                                                   "set_timeout #2 0x82 10000 -> FT_OK",
                                                   "read #2 0x82 4 -> FT_OK 4",
                                                   "write #2 0x02 {0, 3} -> FT_OK 8",
                                                   "read #2 0x82 4 -> FT_OK 4",
                                                   "write #2 0x02 {8, 7} -> FT_OK 8",
                                                   "read #2 0x82 7168 -> FT_OK 7168",
                                               }));
}

// One fill count and buffer size with what read_data must make of them. The result is in bytes;
// status_info is the fill count as the device gave it, before it is limited.
struct ReadSize {
    unsigned fifo;
    unsigned size;
    unsigned requested; // packets
    int result;
    int status_info;
};

TEST_F(Access, the_request_is_the_fill_count_at_least_1_and_at_most_what_fits_the_buffer) {
    // With 5000 packets waiting, the buffer limits the request to 1024. An empty FIFO is still
    // asked for 1 packet, and that packet arrives. A buffer of 3000 bytes holds 2 whole packets,
    // so 2048 bytes come back; one of 1000 bytes holds none, so the result is 0.
    const ReadSize cases[] = {
        {5000, kMiB, 1024, static_cast<int>(kMiB), 5000},
        {0, kMiB, 1, 1024, 0},
        {7, kMiB, 7, 7 * 1024, 7},
        {7, 2048, 2, 2048, 7},
        {7, 3000, 2, 2048, 7},
        {7, 1000, 0, 0, 7},
        {7, 0, 0, 0, 7},
    };
    std::vector<unsigned char> buffer(kMiB);
    for (const auto& c : cases) {
        scenario.set("device S1\nfifo " + std::to_string(c.fifo));
        const auto device = open();
        ASSERT_EQ(device->result(), 0);
        const size_t mark = scenario.transcript().size();
        EXPECT_EQ(device->read_data(buffer.data(), c.size), c.result) << c.fifo << " " << c.size;
        const Lines lines = scenario.transcript_since(mark);
        const std::string request = "write #2 0x02 {8, " + std::to_string(c.requested) + "} -> FT_OK 8";
        EXPECT_NE(std::find(lines.begin(), lines.end(), request), lines.end()) << c.fifo << " " << c.size;
        const std::string read = "read #2 0x82 " + std::to_string(c.requested * 1024);
        // Only the start of the last line is compared. With 0 packets requested, the request
        // itself must be the last transfer, as a read after it would wait for data nobody asked
        // for.
        EXPECT_EQ(lines.back().rfind(c.requested ? read : "write #2 0x02 {8, 0}", 0), 0u) << lines.back();
        int info = -1;
        EXPECT_EQ(module.status_form->status_info(device->get(), 0, &info), 0);
        EXPECT_EQ(info, c.status_info) << c.fifo << " " << c.size;
    }
}

TEST_F(Access, data_goes_into_the_buffer_as_the_detector_sends_it) {
    scenario.write_file("words.txt", "FFFFFFFC\n00000011\n00000012\nFFFFFFF0\n");
    scenario.set("device S1\nwords words.txt");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(21, 4), 0); // start reading
    std::vector<unsigned char> buffer(kMiB, 0);
    ASSERT_EQ(device->read_data(buffer.data(), kMiB), 1024);
    std::vector<uint32_t> words(256);
    std::memcpy(words.data(), buffer.data(), 1024);
    // The four words of the file come first. The rest of the 1024-byte packet, words 4 to 255, is
    // filled with 0xFFFFFFFE.
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 5),
              (std::vector<uint32_t>{0xFFFFFFFC, 0x11, 0x12, 0xFFFFFFF0, 0xFFFFFFFE}));
    EXPECT_EQ(words.back(), 0xFFFFFFFEu);
}

// The bridge reads the word file as the simulated device does: a 16-digit
// first token makes 64-bit words, each written high half first and sent as
// the little-endian word.
TEST_F(Access, a_64_bit_word_file_goes_into_the_buffer_as_64_bit_words) {
    scenario.write_file("words.txt", "FFFFFFFFFFFFFFFC\n0000000710000064\nFFFFFFFFFFFFFFF0\n");
    scenario.set("device S1\nwords words.txt");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(21, 4), 0); // start reading
    std::vector<unsigned char> buffer(kMiB, 0);
    ASSERT_EQ(device->read_data(buffer.data(), kMiB), 1024);
    // One packet of 1024 bytes holds 128 words of 8 bytes.
    std::vector<uint64_t> words(128);
    std::memcpy(words.data(), buffer.data(), 1024);
    // The second word would show swapped halves, as it would then read 0x1000006400000007. The
    // filler after the last file word is 64 bits wide too.
    EXPECT_EQ(std::vector<uint64_t>(words.begin(), words.begin() + 4),
              (std::vector<uint64_t>{0xFFFFFFFFFFFFFFFCull, 0x0000000710000064ull, 0xFFFFFFFFFFFFFFF0ull,
                                     0xFFFFFFFFFFFFFFFEull}));
    EXPECT_EQ(words.back(), 0xFFFFFFFFFFFFFFFEull);
}

TEST_F(Access, the_word_file_is_read_up_to_the_first_text_that_is_not_hexadecimal) {
    scenario.write_file("words.txt", "FFFFFFFC\n00000011\nxyz\n00000012\nFFFFFFF0\n");
    scenario.set("device S1\nwords words.txt");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(21, 4), 0);
    std::vector<unsigned char> buffer(kMiB, 0);
    ASSERT_EQ(device->read_data(buffer.data(), kMiB), 1024);
    std::vector<uint32_t> words(3);
    std::memcpy(words.data(), buffer.data(), sizeof(uint32_t) * words.size());
    // The third word is already filler: 0x12 stands after the bad text and is never sent.
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFFFFFC, 0x11, 0xFFFFFFFE}));
}

// A first token of neither 8 nor 16 digits: the simulated device refuses the
// file, and the bridge has no words to send.
TEST_F(Access, a_word_file_of_another_width_gives_no_words) {
    // The first token has 10 digits.
    scenario.write_file("words.txt", "FFFFFFFFFC\n00000011\n");
    scenario.set("device S1\nwords words.txt");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(21, 4), 0);
    std::vector<unsigned char> buffer(kMiB, 0);
    ASSERT_EQ(device->read_data(buffer.data(), kMiB), 1024);
    uint32_t first = 0;
    std::memcpy(&first, buffer.data(), sizeof first);
    // The read still succeeds with a full packet, but it holds filler from its first word on.
    EXPECT_EQ(first, 0xFFFFFFFEu);
}

// The two addresses differ only in bit 31. If the module dropped that bit, both writes would land
// in one register and the first read would give 0x12345678.
TEST_F(Access, registers_written_are_read_back_with_bit_31_passed_unchanged) {
    scenario.set("device S1");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    EXPECT_EQ(device->reg_set(0x80000105u, 0xDEADBEEF), 0);
    EXPECT_EQ(device->reg_set(0x105u, 0x12345678), 0);
    unsigned value = 0;
    EXPECT_EQ(device->reg_get(0x80000105u, &value), 0);
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(device->reg_get(0x105u, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
}

// The events expected from two reads in a row while the status register keeps the same value.
struct EventCase {
    unsigned status;
    std::vector<int> first_read;
    std::vector<int> second_read;
};

// The order is kept, so an expected {3, 4} also checks that 3 is raised before 4.
struct Events {
    std::vector<int> seen;
    static void record(void* context, int event) { static_cast<Events*>(context)->seen.push_back(event); }
};

TEST_F(Access, status_register_12_raises_acquisition_state_and_new_data_events) {
    // Event 3 comes at each read when bits 28 to 30 are all set: 0x70000000 raises it, 0x6F000005
    // does not. Event 4 comes once for an unchanged status, when the low 16 bits are not zero and
    // bits 16 to 19 are: 0x00000005 raises it, while 0x00010005 and 0xFF0A0005 do not.
    const EventCase cases[] = {
        {0x00000000, {}, {}},  {0x00000005, {4}, {}},  {0x00010005, {}, {}},      {0x000F0005, {}, {}},
        {0x6F000005, {4}, {}}, {0x70000000, {3}, {3}}, {0x70000005, {3, 4}, {3}}, {0xFF0A0005, {3}, {3}},
    };
    std::vector<unsigned char> buffer(4096);
    for (const auto& c : cases) {
        scenario.set("device S1\nregister 12 " + std::to_string(c.status));
        const auto device = open();
        ASSERT_EQ(device->result(), 0);
        Events events;
        ASSERT_EQ(module.status_form->set_callback(device->get(), &events, &Events::record, 0), 0);
        EXPECT_GE(device->read_data(buffer.data(), 4096), 0);
        EXPECT_EQ(events.seen, c.first_read) << std::hex << c.status;
        // Cleared so that the second read is judged by its own events.
        events.seen.clear();
        EXPECT_GE(device->read_data(buffer.data(), 4096), 0);
        EXPECT_EQ(events.seen, c.second_read) << std::hex << c.status;
    }
}

TEST_F(Access, a_device_without_callback_reads_normally) {
    // This status would raise both events, so the read passes the places where a callback would be
    // called.
    scenario.set("device S1\nregister 12 0x70000005\nfifo 2");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    std::vector<unsigned char> buffer(4096);
    EXPECT_EQ(device->read_data(buffer.data(), 4096), 2048);
}

TEST_F(Access, the_pipe_time_out_is_set_once_and_only_when_it_differs) {
    // The module wants 10000 ms. A pipe that starts at 5000 has to be changed, one that starts at
    // 10000 must be left alone.
    for (const unsigned initial : {5000u, 10000u}) {
        scenario.set("device S1\nfifo 1\npipe_timeout " + std::to_string(initial));
        const auto device = open();
        ASSERT_EQ(device->result(), 0);
        std::vector<unsigned char> buffer(4096);
        unsigned value = 0;
        // Each round uses both pipes several times, so a time-out set per transfer would show up
        // many times in the transcript.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(device->read_data(buffer.data(), 4096), 1024);
            ASSERT_EQ(device->reg_set(5, static_cast<unsigned>(i)), 0);
            ASSERT_EQ(device->reg_get(5, &value), 0);
        }
        // The whole transcript is searched, because pipe 0x02 gets its time-out during opening.
        const Lines lines = scenario.transcript();
        Lines sets;
        for (const auto& line : lines)
            if (line.rfind("set_timeout", 0) == 0) sets.push_back(line);
        if (initial == 5000)
            EXPECT_EQ(sets, (Lines{"set_timeout #2 0x02 10000 -> FT_OK", "set_timeout #2 0x82 10000 -> FT_OK"}));
        else
            EXPECT_TRUE(sets.empty());
    }
}

TEST_F(Access, a_refused_time_out_is_set_again_at_the_next_transfer) {
    // The first set_timeout is for pipe 0x02 while opening, so the second is the first one for
    // pipe 0x82.
    scenario.set("device S1\ninject set_timeout 2 status=4");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    unsigned value = 0;
    // The first read goes on although its time-out was refused, the second sets it again with
    // success, and the third has nothing left to set. That makes two lines for pipe 0x82.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(device->reg_get(5, &value), 0);
    EXPECT_EQ(scenario.count_lines_starting("set_timeout #2 0x82"), 2u);
}

// Each case spoils one transfer of the first call after construction (the
// construction made writes 1 and 2 and no read). Registers 5 and 6 hold
// values whose bytes tell them apart, so a register read that picks up
// bytes left over from an earlier transfer shows.
struct ProtocolFault {
    const char* name;
    const char* injection;
    std::function<int(const Device601&)> call;
    int result;
    const char* log;
    bool flushes; // pipe 0x82 is flushed after the spoilt read
};

TEST_F(Access, a_failed_or_short_transfer_leaves_nothing_behind_for_the_next_register_read) {
    std::vector<unsigned char> buffer(kMiB);
    unsigned value = 0;
    const auto read_5 = [&](const Device601& d) { return d.reg_get(5, &value); };
    const auto read_data = [&](const Device601& d) { return d.read_data(buffer.data(), kMiB); };
    // In a FIFO read, writes 3, 4 and 5 ask for the status, the fill count and the data, and reads
    // 1, 2 and 3 fetch them. A read that fails or ends short is followed by a flush, as late bytes
    // may remain in the pipe; a failed request is not, since no read was started. Short data that
    // ends with FT_OK returns its 1000 bytes, but a time-out after 1500 bytes gives -3.
    const ProtocolFault cases[] = {
        {"value read short", "inject read 1 transferred=2", read_5, -2,
         "[dev601] Failed to get register stage 2 (FT_OK, 2 of 4 bytes)\n", true},
        {"value read times out with part of the value", "inject read 1 status=19 transferred=3", read_5, -2,
         "[dev601] Failed to get register stage 2 (FT_TIMEOUT)\n", true},
        {"value read fails", "inject read 1 status=4", read_5, -2,
         "[dev601] Failed to get register stage 2 (FT_IO_ERROR)\n", true},
        {"value never sent", "inject write 3 dropped", read_5, -2,
         "[dev601] Failed to get register stage 2 (FT_TIMEOUT)\n", true},
        {"read request short", "inject write 3 transferred=4", read_5, -1,
         "[dev601] Failed to get register stage 1 (FT_OK, 4 of 8 bytes)\n", false},
        {"read request fails", "inject write 3 status=4", read_5, -1,
         "[dev601] Failed to get register stage 1 (FT_IO_ERROR)\n", false},
        {"register write fails", "inject write 3 status=4", [](const Device601& d) { return d.reg_set(5, 1); }, -1,
         "[dev601] rset(5, 1) failed FT_IO_ERROR\n", false},
        {"register write short", "inject write 3 transferred=7", [](const Device601& d) { return d.reg_set(5, 1); },
         -1, "[dev601] rset(5, 1) failed FT_OK, 7 of 8 bytes\n", false},
        {"status read short in a FIFO read", "inject read 1 transferred=1", read_data, -2,
         "[dev601] Failed to get register stage 2", true},
        {"fill count request fails in a FIFO read", "inject write 4 status=4", read_data, -1,
         "[dev601] Failed to get register stage 1 (FT_IO_ERROR)\n", false},
        {"data request fails", "inject write 5 status=4", read_data, -1, "[dev601] rset(8, 2) failed FT_IO_ERROR\n",
         false},
        {"data read short", "inject read 3 transferred=1000", read_data, 1000,
         "[dev601] #### fifo error requested 2048, received 1000\n", true},
        {"data read fails", "inject read 3 status=4", read_data, -3, "[dev601] Failed to read fifo (FT_IO_ERROR)\n",
         true},
        {"data read times out part-way", "inject read 3 status=19 transferred=1500", read_data, -3,
         "[dev601] Failed to read fifo (FT_TIMEOUT)\n", true},
    };
    for (const auto& c : cases) {
        scenario.set(std::string("device S1\nfifo 2\nregister 5 0x55555555\nregister 6 0x66666666\n") + c.injection);
        // Each case starts a new log, so a message from an earlier case cannot satisfy the check.
        restart_log();
        const auto device = open("debug");
        ASSERT_EQ(device->result(), 0) << c.name;
        const size_t mark = scenario.transcript().size();
        EXPECT_EQ(c.call(*device), c.result) << c.name;
        EXPECT_TRUE(logged(c.log)) << c.name;
        const Lines lines = scenario.transcript_since(mark);
        // Compared with the flag in both directions: a flush that is missing and a flush that is
        // not called for both fail.
        EXPECT_EQ(lines.back() == "flush #2 0x82 -> FT_OK", c.flushes) << c.name << ": " << lines.back();

        // Register 6 is read after a fault on register 5 or the FIFO. A leftover byte would shift
        // the answer, for example by mixing 0x55 into 0x66666666.
        unsigned six = 0;
        EXPECT_EQ(device->reg_get(6, &six), 0) << c.name;
        EXPECT_EQ(six, 0x66666666u) << c.name;
        // The FIFO protocol must be in step as well, so both packets arrive in full.
        EXPECT_EQ(device->read_data(buffer.data(), kMiB), 2048) << c.name;
    }
}

TEST_F(Access, a_register_that_never_answers_fails_after_one_pipe_time_out_on_the_virtual_clock) {
    // The write reports success but its request is lost, so the failure appears only in the read
    // that follows.
    scenario.set("device S1\ninject write 3 dropped");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    unsigned value = 0;
    EXPECT_EQ(device->reg_get(5, &value), -2);
    const Lines lines = scenario.transcript();
    // The clock stands at 10000 ms after the read, which is one time-out; an earlier wait would
    // have moved it further.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "read #2 0x82 4 -> FT_TIMEOUT 0 after 10000 ms, clock 10000 ms"),
              lines.end());
}

TEST_F(Access, an_empty_fifo_that_stays_empty_fails_the_read_after_one_time_out) {
    // The status and fill count are still answered in this scenario; only the data stays away,
    // which is why the read gets as far as its third request.
    scenario.set("device S1\nsilent");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    std::vector<unsigned char> buffer(kMiB);
    EXPECT_EQ(device->read_data(buffer.data(), kMiB), -3);
    const Lines lines = scenario.transcript();
    // The last three transfers in order: the request for the minimum of 1 packet, the read that
    // times out, and the flush that clears the pipe for the next call.
    EXPECT_EQ(lines[lines.size() - 3], "write #2 0x02 {8, 1} -> FT_OK 8");
    EXPECT_EQ(lines[lines.size() - 2], "read #2 0x82 1024 -> FT_TIMEOUT 0 after 10000 ms, clock 10000 ms");
    EXPECT_EQ(lines.back(), "flush #2 0x82 -> FT_OK");
}

} // namespace
