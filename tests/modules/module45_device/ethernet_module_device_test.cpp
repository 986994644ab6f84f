// A detector on the Ethernet transport module (device:dev_class=45) over
// emulated boards on loopback, through the C interface: the library loads
// libzkDeviceClass450.so from beside itself, brings the detector up,
// measures and closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "api/c_interface/CompletionRecorder.h"
#include "modules/module45/emulator/BoardEmulator.h"
#include "zkTDC1.h"

namespace {

class EthernetModuleDevice : public ::testing::Test {
protected:
    EthernetModuleDevice() {
        char pattern[] = "/tmp/zk_eth45_XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~EthernetModuleDevice() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string ini(int boards) const {
        const std::string path = dir_ + "/eth45.ini";
        std::ofstream(path) << "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=45\nsn=\"127.0.0.2/"
                            << boards << ":HOSTIP=127.0.0.1\"\n";
        return path;
    }

    // Data packets the boards sent that the host acknowledged.
    static size_t acknowledged_packets(const board45::Board& board) {
        size_t acks = 0;
        for (const auto& record : board.transcript())
            if (record.incoming && record.bytes.size() >= 18 && record.bytes[8] == 0 && record.bytes[14] == 9 &&
                !(record.bytes[10] == 0xFF && record.bytes[11] == 0xFF && record.bytes[12] == 0xFF &&
                  record.bytes[13] == 0xFF))
                ++acks;
        return acks;
    }

    std::string dir_;
};

TEST_F(EthernetModuleDevice, measurements_end_with_reason_1_when_the_boards_send_the_end_sign) {
    board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
    detector.board(0).queue_words_on_start({0xFFFFFFFC, 0x00000011, 0x00000012, 0xFFFFFFF0});
    const int h = zk_tdc_init_inifile(ini(1).c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0) << round;
        ASSERT_TRUE(completion.wait_for(round)) << round;
        EXPECT_EQ(completion.reasons().back(), 1) << round;
        int status = -1;
        for (int i = 0; i < 400 && status != 1; ++i) {
            zk_tdc_get_status2(h, &status);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(status, 1) << round;
    }
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    // The words came as data packets, each acknowledged.
    EXPECT_GE(acknowledged_packets(detector.board(0)), 2u);
    EXPECT_EQ(detector.board(0).fifo_packets(), 0u);
}

// Whatever a board puts in bytes 2 and 3 of its packets, as the protocol
// allows, every event of every measurement arrives, also when the network
// loses some of its packets.
TEST_F(EthernetModuleDevice, every_event_of_every_kind_of_board_reaches_a_histogram_with_and_without_loss) {
    constexpr unsigned kHits = 100 * 256 - 2; // 100 packets with the start and end signs
    std::vector<std::uint32_t> words{0xFFFFFFFC};
    for (unsigned i = 0; i < kHits; ++i) words.push_back((i % 8) << 28 | (100 + i % 64));
    words.push_back(0xFFFFFFF0);
    using board45::PacketTag;
    for (const auto tag : {PacketTag::Zero, PacketTag::EndMarkersOnly, PacketTag::NearWords, PacketTag::Random,
                           PacketTag::RequestWord})
        for (const double loss : {0.0, 0.01}) {
            SCOPED_TRACE("board kind " + std::to_string(static_cast<int>(tag)) + ", loss " + std::to_string(loss));
            board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
            board45::Board& board = detector.board(0);
            board.set_packet_tag(tag);
            board.set_loss(loss, 5);
            board.queue_words_on_start(words);
            const int h = zk_tdc_init_inifile(ini(1).c_str());
            ASSERT_GE(h, 0);
            zk_pipe_tdc_histo_params_t histo{};
            histo.depth = ZK_DEPTH_U32;
            histo.channel = -1;
            histo.binning = 1;
            histo.size = 8192;
            const int pipe = zk_pipe_open2(h, ZK_PIPE_TDC_HISTO, &histo);
            ASSERT_GE(pipe, 0);
            CompletionRecorder completion(true);
            ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
            for (size_t round = 1; round <= 3; ++round) {
                ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0) << round;
                void* buffer = nullptr;
                ASSERT_GE(zk_pipe_read2(h, pipe, &buffer, 10000), 0) << round;
                ASSERT_NE(buffer, nullptr);
                const auto* cells = static_cast<const std::uint32_t*>(buffer);
                std::uint64_t counted = 0;
                for (unsigned k = 0; k < histo.size; ++k) counted += cells[k];
                EXPECT_EQ(counted, kHits) << round;
                ASSERT_TRUE(completion.wait_for(round)) << round;
                EXPECT_EQ(completion.reasons().back(), 1) << round;
            }
            EXPECT_EQ(zk_tdc_deinit2(h), 0);
        }
}

// A packet that the board's resends could not bring leaves a hole in the
// stream: the client is told through its completion callback, as of any
// failure of the transport, and not only in the module's log.
TEST_F(EthernetModuleDevice, a_packet_lost_for_good_ends_the_measurement_with_the_lost_connection_reason) {
    board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
    board45::Board& board = detector.board(0);
    board.queue_words_on_start({0xFFFFFFFC, 0x00000011, 0x00000012, 0xFFFFFFF0});
    // The board ends its request without waiting for acknowledges, and the
    // only data packet never arrives.
    board.set_eager_end(true);
    board.set_ack_timeout(0);
    board.set_outgoing_filter([](const board45::Outgoing& out) {
        return out.kind == board45::Kind::Data || out.kind == board45::Kind::ResentData
                   ? board45::Fate{board45::Fate::Drop}
                   : board45::Fate{};
    });
    const int h = zk_tdc_init_inifile(ini(1).c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion(true);
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0);
    ASSERT_TRUE(completion.wait_for(1));
    EXPECT_EQ(completion.reasons(), std::vector<int>{ZK_ERR_CONNECTION_LOST});
    int status = 0;
    EXPECT_EQ(zk_tdc_get_status2(h, &status), ZK_ERR_CONNECTION_LOST);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    board.set_outgoing_filter(nullptr);
}

TEST_F(EthernetModuleDevice, a_detector_without_boards_fails_the_init) {
    // No board answers: the identity check fails after its time-outs.
    const int h = zk_tdc_init_inifile(ini(1).c_str());
    EXPECT_LT(h, 0);
}

} // namespace
