#include "dp/DrainingLoop.h"

#include <cstdint>
#include <cstring>

#include "dp/StartGate.h"
#include "dp/StreamReadLoop.h"
#include "vocabulary/words/DetectorKinds.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

namespace {

// Statistics words that follow a StatBegin sign.
constexpr int kStatisticsWords = 64;

} // namespace

// Finds the measurement ends in the word stream and hands each one to the
// control thread, so that measurements end for the client while the events
// themselves are still dropped. Before an end it tells the gate where the
// stream goes on, and it stops at the end that was the start's last.
template <class Word>
class DrainingLoop::EndSignScanner final : public iUnpacker {
public:
    EndSignScanner(const SignAction (&signs)[16], vocabulary::EOMAcceptor& eom) : signs_(signs), eom_(eom) {}

    size_t unpack(const unsigned char* bytes, size_t count) override {
        const size_t words = count / sizeof(Word);
        for (size_t i = 0; i < words; ++i) {
            Word word;
            std::memcpy(&word, bytes + i * sizeof(Word), sizeof(Word));
            if (payload_left_ > 0) {
                --payload_left_;
                continue;
            }
            if (word < kFirstSign) continue;
            const SignAction& action = signs_[word & 0xF];
            payload_left_ = action.payload_words;
            if (!action.ends_measurement) continue;
            if (gate_ == nullptr) {
                eom_.end_of_measure();
                continue;
            }
            const size_t used = (i + 1) * sizeof(Word);
            gate_->at(base_ + static_cast<int64_t>(used));
            eom_.end_of_measure();
            if (gate_->over()) return used;
        }
        return words * sizeof(Word);
    }

    void follow(StartGate* gate) override { gate_ = gate; }
    void stream_at(int64_t offset) override { base_ = offset; }
    // Nothing of a measurement is held here; the next stream begins with no
    // payload announced.
    void end_start() override { payload_left_ = 0; }

private:
    static constexpr Word kFirstSign = vocabulary::stream_sign::kFirst<Word>;

    const SignAction (&signs_)[16];
    vocabulary::EOMAcceptor& eom_;
    int payload_left_ = 0;
    StartGate* gate_ = nullptr;
    // Stream offset of the block's first byte.
    int64_t base_ = 0;
};

DrainingLoop::DrainingLoop(iProcessingHost& host, bool wide_words) : host_(host), wide_(wide_words) {
    const int type = host.device_type();
    signs_[0].ends_measurement = true;
    signs_[11].payload_words = kStatisticsWords;
    if (type == vocabulary::kDevTypeFLIM) {
        // Pixel and line marks carry their timing word.
        for (int code = 6; code <= 9; ++code) signs_[code].payload_words = 1;
        return;
    }
    signs_[15].ends_measurement = !host.new_signs();
    // SRM firmware sends no subdevice numbers.
    if (type != vocabulary::kDevTypeSRM) signs_[2].payload_words = 1;
}

void DrainingLoop::run() {
    vocabulary::EOMAcceptor& eom = host_.end_of_measure_acceptor();
    if (wide_) {
        EndSignScanner<uint64_t> scanner(signs_, eom);
        read_until_closed<uint64_t>(host_, scanner);
    } else {
        EndSignScanner<uint32_t> scanner(signs_, eom);
        read_until_closed<uint32_t>(host_, scanner);
    }
}

} // namespace dp
