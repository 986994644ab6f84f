/*
 * Runs the data-processing loop without a device. FakeHost supplies the configuration, device
 * kind, word width and a scripted byte stream, and records what the loop reports back.
 * run_data_processing is called on the test's own thread and returns once the stream reports
 * closed, so the results can be read right after the call. The choice of loop has its own table;
 * the other tests check the activation reports and which words end a measurement.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "config/IConfiguration.h"
#include "core/pipes/BytesPipe.h"
#include "device/DeviceParams.h"
#include "device/threads/EOMAcceptor.h"
#include "dp/DataProcessingThread.h"

namespace {

using dp::Loop;

// A producer that hands out scripted pieces of a stream, then reports closed.
class ScriptedProducer : public IBytesProducer {
public:
    // Pieces should not be empty: read() would return 0 for one instead of data or the closed
    // code. The tests here add none.
    void add_piece(std::vector<unsigned char> piece) { pieces_.push_back(std::move(piece)); }

    // Gives the size of the front piece, not of the whole script; 0 means that everything has been
    // read.
    uint64_t available() override { return pieces_.empty() ? 0 : pieces_.front().size(); }
    // Serves from the front piece only and never joins two, so the borders between pieces become
    // borders between reads. A 12-byte piece read with a maximum of 8 gives 8 bytes and then 4.
    // With no pieces left it returns -10 at once instead of waiting, which is what ends the loop
    // under test.
    int read(void* destination, size_t maximum, unsigned) override {
        if (pieces_.empty()) return -10;
        std::vector<unsigned char>& piece = pieces_.front();
        const size_t n = std::min(maximum, piece.size());
        std::memcpy(destination, piece.data(), n);
        piece.erase(piece.begin(), piece.begin() + static_cast<long>(n));
        // piece refers to the element removed here, so only n may be used after this.
        if (piece.empty()) pieces_.pop_front();
        return static_cast<int>(n);
    }

private:
    std::deque<std::vector<unsigned char>> pieces_;
};

class CountingEom : public dp::EOMAcceptor {
public:
    void end_of_measure() override { ++ends; }
    int ends = 0;
};

// The defaults describe a 32-bit TDC without new signs. A test changes the fields it needs before
// it starts the loop, and the counters add up over the host's life.
class FakeHost : public dp::iProcessingHost {
public:
    IConfiguration config;
    int type = kDevTypeTDC;
    unsigned bits = 32;
    bool signs = false;
    ScriptedProducer stream;
    CountingEom eom;
    // Keeps each reported number in order, so a repeated report shows as an extra entry.
    std::vector<int> activations;
    int failures = 0;

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return type; }
    unsigned input_total_bits() const override { return bits; }
    bool new_signs() const override { return signs; }
    IBytesProducer& producer() override { return stream; }
    dp::EOMAcceptor& end_of_measure_acceptor() override { return eom; }
    void report_activation(int processing) override { activations.push_back(processing); }
    void report_activation_failure() override { ++failures; }
};

template <class Word>
std::vector<unsigned char> bytes_of(const std::vector<Word>& words) {
    // Sized in bytes, and the copy keeps the machine's own byte order: on a little-endian machine
    // 0xFFFFFFF0 begins with the byte F0.
    std::vector<unsigned char> bytes(words.size() * sizeof(Word));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

struct ChoiceCase {
    int dp_type;
    int device_type;
    unsigned bits;
    // Empty when no loop fits the combination; processing is then not compared.
    std::optional<Loop> loop;
    int processing;
};

class DpChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DpChoice, picks_the_loop_and_its_processing_number) {
    const ChoiceCase& c = GetParam();
    const auto choice = dp::choose_processing(c.dp_type, c.device_type, c.bits);
    // ASSERT leaves the test if just one side holds a loop, so both optionals are filled when they
    // are dereferenced below.
    ASSERT_EQ(choice.has_value(), c.loop.has_value());
    if (!choice) return;
    EXPECT_EQ(choice->loop, *c.loop);
    EXPECT_EQ(choice->processing, c.processing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DpChoice,
    ::testing::Values(ChoiceCase{0, kDevTypeTDC, 32, Loop::Zero, 0},
                      ChoiceCase{1, kDevTypeTDC, 32, Loop::Unpacker32, 1},
                      ChoiceCase{1, kDevType2DDLD, 64, Loop::Unpacker64, 1},
                      // Processing one cannot be set up: the kind decides.
                      ChoiceCase{1, kDevType3DDLD, 0, Loop::Zero, 0},
                      ChoiceCase{2, kDevType2DDLD, 32, Loop::SecondGeneration, 2},
                      ChoiceCase{2, kDevType8SDLD, 32, Loop::SecondGeneration, 2},
                      ChoiceCase{2, kDevType4QDLD, 32, Loop::SecondGeneration, 2},
                      ChoiceCase{2, kDevTypeTDC, 32, Loop::Zero, 0},
                      ChoiceCase{0, kDevTypeSRM, 32, Loop::Srm, 0},
                      ChoiceCase{0, kDevTypeCounter1, 0, Loop::Counter1, 0},
                      ChoiceCase{0, kDevType2DDLDHR, 64, Loop::Dld2HR64, 0},
                      ChoiceCase{0, kDevType2DDLDHR, 32, Loop::Dld2HR32, 0},
                      ChoiceCase{0, kDevType2DDLDHR, 16, std::nullopt, 0},
                      ChoiceCase{3, kDevTypeFLIM, 32, Loop::Zero, 0}));

TEST(DpThread, a_loop_that_cannot_be_set_up_still_reports) {
    FakeHost host;
    host.type = kDevType2DDLDHR;
    // The same pairing as the table row without a loop: this kind has loops for 64 and 32 bits,
    // none for 16. The host must then hear of one failure and no activation.
    host.bits = 16;
    dp::run_data_processing(host);
    EXPECT_TRUE(host.activations.empty());
    EXPECT_EQ(host.failures, 1);
}

TEST(DpThread, reports_once_then_reads_until_closed) {
    FakeHost host;
    host.config.insert_if_absent("control:dpType", "2");
    host.type = kDevType2DDLD;
    host.stream.add_piece(bytes_of<uint32_t>({1, 2, 3}));
    dp::run_data_processing(host);
    EXPECT_EQ(host.activations, std::vector<int>{2});
    EXPECT_EQ(host.failures, 0);
    // Nothing left means the loop took all 12 bytes before it returned.
    EXPECT_EQ(host.stream.available(), 0u);
}

struct EndSignCase {
    const char* name;
    int device_type;
    bool new_signs;
    std::vector<uint32_t> words;
    // Expected number of end_of_measure() calls for one run, the same for all seven piece sizes.
    int ends;
};

class DpEndSigns : public ::testing::TestWithParam<EndSignCase> {};

// The stream is handed over in pieces of every size from 1 to 7 bytes, so
// that words are split across reads.
TEST_P(DpEndSigns, end_the_measurement_whatever_the_read_pieces) {
    const EndSignCase& c = GetParam();
    for (size_t piece = 1; piece <= 7; ++piece) {
        // A new host for each size, because the stream is used up by a run and the end counter
        // would carry over.
        FakeHost host;
        host.type = c.device_type;
        host.signs = c.new_signs;
        const std::vector<unsigned char> all = bytes_of(c.words);
        // The last piece is cut to what remains: five words are 20 bytes, which in steps of 7 give
        // pieces of 7, 7 and 6.
        for (size_t at = 0; at < all.size(); at += piece)
            host.stream.add_piece({all.begin() + static_cast<long>(at),
                                   all.begin() + static_cast<long>(std::min(all.size(), at + piece))});
        dp::run_data_processing(host);
        EXPECT_EQ(host.eom.ends, c.ends) << "pieces of " << piece;
    }
}

std::vector<uint32_t> statistics_block_with_an_end_sign_inside() {
    std::vector<uint32_t> words{0xFFFFFFFC, 0xFFFFFFFB};
    // The 64 words after the two leading ones are content, and the one at index 7 looks like an
    // end sign. A loop that took it for one would count two ends; only the word added after the
    // block is to count.
    for (uint32_t i = 0; i < 64; ++i) words.push_back(i == 7 ? 0xFFFFFFF0 : i);
    words.push_back(0xFFFFFFF0);
    return words;
}

// Without new signs and outside FLIM, 0xFFFFFFF0 and 0xFFFFFFFF both end a measurement, hence 2 in
// the first case. On a TDC 0xFFFFFFF2 takes the next word as its number, so only the second of the
// two 0xFFFFFFF0 counts; on an SRM it takes none, so the single one counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, DpEndSigns,
    ::testing::Values(
        EndSignCase{"code0_and_code15_end_without_new_signs", kDevTypeTDC, false,
                    {0xFFFFFFFC, 5, 0xFFFFFFF0, 0xFFFFFFFC, 0xFFFFFFFF}, 2},
        EndSignCase{"code15_is_nop_with_new_signs", kDevTypeTDC, true, {0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFF0}, 1},
        EndSignCase{"code15_is_nop_in_flim_mode", kDevTypeFLIM, false, {0xFFFFFFFF, 0xFFFFFFF0}, 1},
        EndSignCase{"subdevice_number_is_not_a_sign", kDevTypeTDC, false, {0xFFFFFFF2, 0xFFFFFFF0, 0xFFFFFFF0}, 1},
        EndSignCase{"srm_has_no_subdevice_numbers", kDevTypeSRM, false, {0xFFFFFFF2, 0xFFFFFFF0}, 1},
        EndSignCase{"flim_mark_carries_a_word", kDevTypeFLIM, false, {0xFFFFFFF6, 0xFFFFFFF0, 0xFFFFFFF0}, 1},
        EndSignCase{"statistics_words_are_not_signs", kDevTypeTDC, false, statistics_block_with_an_end_sign_inside(),
                    1}),
    [](const ::testing::TestParamInfo<EndSignCase>& info) { return std::string(info.param.name); });

TEST(DpThread, sixty_four_bit_signs_need_all_high_bits) {
    FakeHost host;
    host.bits = 64;
    // The first word has the low half of an end sign but zeros above, so it is ordinary data. The
    // other two have all high bits set and each end a measurement.
    host.stream.add_piece(bytes_of<uint64_t>({0x00000000FFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFFull}));
    dp::run_data_processing(host);
    EXPECT_EQ(host.eom.ends, 2);
}

TEST(DpThread, trailing_bytes_of_an_incomplete_word_end_nothing) {
    FakeHost host;
    const std::vector<unsigned char> end = bytes_of<uint32_t>({0xFFFFFFF0});
    // Three of the sign's four bytes, after which the stream closes; the loop must not treat the
    // incomplete word as a sign.
    host.stream.add_piece({end.begin(), end.begin() + 3});
    dp::run_data_processing(host);
    EXPECT_EQ(host.eom.ends, 0);
}

} // namespace
