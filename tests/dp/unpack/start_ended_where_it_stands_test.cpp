// A start ended where the processing stands: the unpacker hands over the
// measurement it has open, as the measurement's end would, and begins the
// stream anew, with nothing of a half-read block, pairing or high part left.
// The signs go through the test sign table ("sign <code>"); the hand-over
// reaches the chain as its end_of_measure.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "dp/unpack/TestSignTable.h"
#include "dp/unpack/UnpackerCesys.h"
#include "support/ScratchCurrentDirectory.h"

namespace start_ended_where_it_stands {
namespace {

using namespace test_signs;
using Calls = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// The unpackers of the three stream kinds, over the same chain and table.
struct Kind {
    const char* name;
    unsigned bits;
    bool units; // 16-bit units, idle between measurements
};

const Kind kKinds[] = {{"32-bit words", 32, false}, {"64-bit words", 64, false}, {"16-bit units", 32, true}};

Bytes words(const Kind& kind, std::initializer_list<uint64_t> list) {
    Bytes bytes;
    for (const uint64_t word : list) {
        for (unsigned k = 0; k < kind.bits / 8; ++k) bytes.push_back(static_cast<unsigned char>(word >> (8 * k)));
    }
    return bytes;
}

uint64_t sign_of(const Kind& kind, int code) { return kind.bits == 64 ? sign<uint64_t>(code) : sign<uint32_t>(code); }

std::string hit(uint64_t word) { return rec::tdc(0, 0, word, 0); }

class Rig {
public:
    Rig(const Kind& kind, const dp::DataSignSetup& setup) {
        if (kind.bits == 64) {
            data64_ = dp::make_data_sign_acceptor<uint64_t>(setup);
            unpacker_ = dp::make_unpacker<uint64_t>(chain, table_, *data64_);
        } else {
            data32_ = dp::make_data_sign_acceptor<uint32_t>(setup);
            unpacker_ = kind.units ? dp::make_cesys_unpacker(chain, table_, *data32_)
                                   : dp::make_unpacker<uint32_t>(chain, table_, *data32_);
        }
    }

    void unpack(const Bytes& bytes) { EXPECT_EQ(unpacker_->unpack(bytes.data(), bytes.size()), bytes.size()); }
    void end_start() { unpacker_->end_start(); }

    RecordingChain chain;

private:
    dp::ControlSignTable table_ = make_table();
    std::unique_ptr<dp::iDataSignAcceptor<uint32_t>> data32_;
    std::unique_ptr<dp::iDataSignAcceptor<uint64_t>> data64_;
    std::unique_ptr<dp::iUnpacker> unpacker_;
};

dp::DataSignSetup whole_words(const Kind& kind) {
    return kind.bits == 64 ? stream_runner::whole_word_setup<uint64_t>()
                           : stream_runner::whole_word_setup<uint32_t>();
}

// What a measurement start looks like in the chain: the unit unpacker's idle
// state starts it with its own handler.
std::string started(const Kind& kind) { return kind.units ? "start_measure" : acted(kStartMeasure); }

const char* const kSubdeviceZero = "subdevice 0x0";

TEST(StartEndedWhereItStands, hands_over_the_open_measurement_once_and_nothing_after_an_end) {
    ScratchCurrentDirectory scratch;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Rig rig(kind, whole_words(kind));
        const uint64_t start = sign_of(kind, kStartMeasure);
        rig.unpack(words(kind, {start, 5}));
        rig.end_start();
        // Ended again before anything came: nothing is open.
        rig.end_start();
        rig.unpack(words(kind, {start, 6, sign_of(kind, kEndOfMeasure)}));
        rig.end_start();
        // Each end also takes the subdevice back to 0, as before the stream's
        // first word.
        EXPECT_EQ(rig.chain.calls, (Calls{started(kind), hit(5), "end_of_measure", kSubdeviceZero, kSubdeviceZero,
                                          started(kind), hit(6), acted(kEndOfMeasure), kSubdeviceZero}));
    }
}

// Each structure is left half read (and with units, a pairing); the fresh
// stream after the end reads as if nothing had come before.
TEST(StartEndedWhereItStands, forgets_every_half_read_structure) {
    ScratchCurrentDirectory scratch;
    struct Case {
        const char* name;
        std::function<std::vector<uint64_t>(const Kind&)> open_part;
    };
    const Case cases[] = {
        {"statistics block",
         [](const Kind& k) {
             return std::vector<uint64_t>{sign_of(k, kStatBegin), 1, 2};
         }},
        {"RAM block",
         [](const Kind& k) {
             return std::vector<uint64_t>{sign_of(k, kRamBegin), 1, 2};
         }},
        {"subdevice number", [](const Kind& k) { return std::vector<uint64_t>{sign_of(k, kSubdevice)}; }},
        {"scan mark's timing word", [](const Kind& k) { return std::vector<uint64_t>{sign_of(k, kPixelBeginLsb)}; }},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            Rig rig(kind, whole_words(kind));
            const uint64_t start = sign_of(kind, kStartMeasure);
            Bytes open = words(kind, {start});
            for (const uint64_t word : c.open_part(kind)) {
                const Bytes one = words(kind, {word});
                open.insert(open.end(), one.begin(), one.end());
            }
            // A unit 0xFFFF waits for what follows it: a word or a frame.
            if (kind.units) open.insert(open.end(), {0xFF, 0xFF});
            rig.unpack(open);
            rig.end_start();
            rig.chain.calls.clear();
            rig.unpack(words(kind, {start, 7, sign_of(kind, kEndOfMeasure)}));
            EXPECT_EQ(rig.chain.calls, (Calls{started(kind), hit(7), acted(kEndOfMeasure)}));
        }
    }
}

// A subdevice the stream chose is forgotten with it: the next start reads
// the stream's beginning with subdevice 0, as after opening.
TEST(StartEndedWhereItStands, forgets_the_chosen_subdevice) {
    ScratchCurrentDirectory scratch;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Rig rig(kind, whole_words(kind));
        rig.unpack(words(kind, {sign_of(kind, kStartMeasure), sign_of(kind, kSubdevice), 3, 5}));
        ASSERT_FALSE(rig.chain.calls.empty());
        EXPECT_EQ(rig.chain.calls.back(), hit(5));
        rig.end_start();
        EXPECT_EQ(rig.chain.calls.back(), kSubdeviceZero);
    }
}

// SD format 0, Secunda: a word without bit 31 sets the high part of the sums
// that follow (0x00000001: 0x2000); a stream begun anew has none.
TEST(StartEndedWhereItStands, forgets_the_secunda_high_part) {
    ScratchCurrentDirectory scratch;
    zk_tdc_format format{};
    format.total_bits = 32;
    const dp::DataSignSetup setup{format, vocabulary::kDevType2DDLD, dp::kSdTypeSecunda, 0};
    for (const Kind& kind : {kKinds[0], kKinds[2]}) {
        SCOPED_TRACE(kind.name);
        Rig rig(kind, setup);
        const uint64_t start = sign_of(kind, kStartMeasure);
        rig.unpack(words(kind, {start, 0x00000001, 0x80000000}));
        rig.end_start();
        rig.unpack(words(kind, {start, 0x80000000}));
        EXPECT_EQ(rig.chain.calls, (Calls{started(kind), rec::dld(0, 0, 0x2000, 0, 0, 0), "end_of_measure",
                                          kSubdeviceZero, started(kind), rec::dld(0, 0, 0, 0, 0, 0)}));
    }
}

} // namespace
} // namespace start_ended_where_it_stands
