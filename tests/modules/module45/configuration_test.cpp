// Creating a device of module 45: the init string's codes and messages, the
// host address, the start-up transcript and the identity check.
#include <cerrno>

#include "Module45Fixture.h"

namespace {

using Configuration = Module45Test;

// One refused init string, the code create must return for it, and the text expected in the log
// after the "[dev45] " prefix.
struct RefusedInit {
    const char* init;
    int code;
    const char* message;
};

TEST_F(Configuration, refused_init_strings_give_their_code_and_log_the_reason) {
    // Each code stands for one kind of refusal: -1 no address with a device count, -2 and -3 a
    // count out of range, -4 a malformed parameter, -5 equal ports. The last row sets only
    // DATAPORT, so it relies on the control port being 30001 when CTRLPORT is absent.
    const RefusedInit cases[] = {
        {"", -1, "Did not find an IPv4/DeviceCount string"},
        {"HOSTIP=127.0.0.1:debug", -1, "Did not find an IPv4/DeviceCount string"},
        {"127.0.0.2/17:HOSTIP=127.0.0.1", -2, "Device count is too large"},
        {"127.0.0.2/0:HOSTIP=127.0.0.1", -3, "Device count is zero"},
        {"127.0.0.2/1:HOSTIP=127.0.0.1:DATAPORT=x", -4, "Wrong format for parameter DATAPORT"},
        {"127.0.0.2/1:HOSTIP=127.0.0.1:DATAPORT", -4, "Wrong format for parameter DATAPORT"},
        {"127.0.0.2/1:HOSTIP=127.0.0.1:PRLOAD", -4, "Wrong format for parameter PRLOAD"},
        {"127.0.0.2/1:HOSTIP=127.0.0.1:CTRLPORT=70000", -4, "Wrong format for parameter CTRLPORT"},
        {"127.0.0.2/1:HOSTIP=127.0.0.256", -4, "Wrong format for parameter HOSTIP"},
        {"127.0.0.2/1:HOSTIP=localhost", -4, "Wrong format for parameter HOSTIP"},
        {"127.0.0.2/1:HOSTIP=127.0.0.1:DATAPORT=30001", -5, "Data port and control port must not be the same"},
    };
    for (const auto& c : cases) {
        // The old capture is destroyed before the next is built; the assignment alone would
        // construct the new one while the old still lives. A fresh capture per row also keeps an
        // earlier row's message from satisfying this one.
        log.reset();
        log = std::make_unique<CapturedStderr>();
        void* device = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(module.object_form->create(c.init, &device), c.code) << c.init;
        EXPECT_TRUE(logged("[dev45] DevicePriv[63]: error while parsing serial number")) << c.init;
        EXPECT_TRUE(logged(std::string("[dev45] ") + c.message)) << c.init;
        EXPECT_TRUE(logged("[dev45] UDP confirmation capable library is loaded. version 0.3.82")) << c.init;
    }
}

TEST_F(Configuration, the_handle_form_refuses_init_strings_with_the_same_codes) {
    // This form has no out parameter: the return value is either a handle or the negative code.
    EXPECT_EQ(module.handle_form->create("127.0.0.2/17"), -2);
    EXPECT_EQ(module.handle_form->create(nullptr), -1);
}

TEST_F(Configuration, without_a_host_address_the_sockets_bind_to_10_0_0_1_which_this_host_lacks) {
    // Nothing is sent: the bind fails first.
    void* device = nullptr;
    // The negated errno of the failed bind comes back as the code.
    EXPECT_EQ(module.object_form->create("127.0.0.2/1", &device), -EADDRNOTAVAIL);
}

TEST_F(Configuration, the_exports_are_the_handle_and_object_forms_at_version_0_3_82) {
    int version[3] = {};
    ASSERT_EQ(module.version(version), 0);
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(version[1], 3);
    EXPECT_EQ(version[2], 82);
    EXPECT_FALSE(module.has_status_form);
    EXPECT_NE(module.object_form->set_callback, nullptr);
}

// Pins the exact start-up conversation with one board: the order of commands, their data, the
// board they address, their sequence numbers and the port they come from. A change to the module's
// start-up that adds or reorders a command has to change both tables here.
TEST_F(Configuration, start_up_resets_probes_the_identity_and_names_the_data_port) {
    auto& boards = detector(1);
    Device45 device(*module.object_form, init_for(1, ":DATAPORT=30012:CTRLPORT=30011"));
    ASSERT_EQ(device.result(), 0);
    const auto commands = commands_received(boards.board(0));
    struct Expected {
        std::uint32_t word;
        std::uint32_t data;
    };
    // Word 0 reads the register named in its data, here 1 and then 4, and word 9 acknowledges each
    // reply before the next command goes out. The other words write the register of that number,
    // so {5, 30012} puts the data port into register 5.
    const Expected expected[] = {
        {1, 0}, {4, 0x34354D44}, {5, 30012}, {0, 1}, {9, 0xFFFFFFFF}, {0, 4}, {9, 0xFFFFFFFF}, {6, 255},
    };
    // This has to stop the test on a mismatch, because the loops below index both tables by the
    // number of commands received.
    ASSERT_EQ(commands.size(), std::size(expected));
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].word, expected[i].word) << i;
        EXPECT_EQ(commands[i].data, expected[i].data) << i;
    }
    // Writes go to every board, reads and acknowledges to board 0; every
    // datagram carries the next sequence number from 0.
    const std::uint8_t board_byte[] = {255, 255, 255, 0, 0, 0, 0, 255};
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].board, board_byte[i]) << i;
        EXPECT_EQ(commands[i].sequence, i) << i;
    }
    // The commands came from the control port.
    for (const auto& record : boards.board(0).transcript()) {
        // The transcript also holds the board's own replies, which are not the host's commands.
        if (!record.incoming) continue;
        EXPECT_EQ(record.peer.port, 30011);
    }
    EXPECT_EQ(boards.board(0).register_value(5), 30012u);
    EXPECT_TRUE(logged("socket receive buffers granted"));
}

TEST_F(Configuration, a_board_with_another_identity_is_refused) {
    auto& boards = detector(2);
    // Board 0 keeps its good identity, so the refusal shows that the check goes past the first
    // board.
    boards.board(1).set_identity(0x12345678);
    Device45 device(*module.object_form, init_for(2, ":DEBUG"));
    EXPECT_EQ(device.result(), -1);
    EXPECT_TRUE(logged("[dev45] DevicePriv[95]: error during Device::Priv::Priv constructor"));
}

TEST_F(Configuration, a_detector_that_never_answers_fails_with_the_code_of_the_unanswered_read) {
    detector(1).board(0).set_silent(true);
    Device45 device(*module.object_form, init_for(1, ":DEBUG"));
    // The code differs from the -1 of a wrong identity, so a caller can tell silence from a wrong
    // answer.
    EXPECT_EQ(device.result(), -8);
    EXPECT_TRUE(logged("[dev45] DevicePriv[87]: error during Device::Priv::Priv constructor"));
}

TEST_F(Configuration, the_sockets_are_released_with_the_device_so_the_ports_can_be_bound_again) {
    detector(1);
    for (int round = 0; round < 3; ++round) {
        // The device goes out of scope at the end of each round. A socket left open would still
        // hold the port and make the bind of the next round fail.
        Device45 device(*module.object_form, init_for(1));
        EXPECT_EQ(device.result(), 0) << round;
    }
    const int handle = module.handle_form->create(init_for(1).c_str());
    // Zero is a valid handle; only negative values are errors.
    ASSERT_GE(handle, 0);
    EXPECT_EQ(module.handle_form->buffer_size(handle), 0x100000);
    EXPECT_EQ(module.handle_form->destroy(handle), 0);
    // The handle is no longer known after the first destroy, so a second one is refused with a
    // code.
    EXPECT_EQ(module.handle_form->destroy(handle), -2);
}

TEST_F(Configuration, report_tokens_log_register_writes_and_fifo_counts_above_the_threshold) {
    auto& boards = detector(1);
    boards.board(0).queue_words(counting_words(5));
    // The space in "PRLOAD= 4" is part of the test: the number is still accepted. Five packets are
    // queued because the count must exceed the threshold of 4 to be logged.
    auto device = open(1, ":PRRSETS:PRLOAD= 4");
    ASSERT_EQ(device->result(), 0);
    ASSERT_EQ(device->reg_set(12, 1), 0);
    EXPECT_TRUE(logged("[dev45] reg_set(12, 1);"));
    std::vector<std::uint8_t> buffer(0x100000);
    // One 8-byte board header and five packets of 1024 bytes make 5128 bytes.
    EXPECT_EQ(device->read_data(buffer.data(), static_cast<unsigned>(buffer.size())), 8 + 5 * 1024);
    EXPECT_TRUE(logged("[dev45] pkts_in_fifo[0] = 5"));
}

} // namespace
