#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/pipes/BytesPipe.h"
#include "dp/StartGate.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "vocabulary/shared/StartLedger.h"

namespace loops_test {

// The device's side of the stream: pieces of bytes, each one read at the
// most, and between them the moments the reader notes (a start's first
// byte, ...), each given the bytes handed out so far. Closed once all is
// handed out.
class StagedSource final : public IBytesProducer {
public:
    explicit StagedSource(vocabulary::StartLedger& ledger) : ledger_(ledger) {}

    // `all` in pieces of `piece` bytes (0: one piece).
    void bytes(const std::vector<unsigned char>& all, size_t piece = 0) {
        if (piece == 0) piece = all.size();
        for (size_t k = 0; k < all.size(); k += piece)
            steps_.push_back({{all.begin() + static_cast<long>(k),
                               all.begin() + static_cast<long>(std::min(all.size(), k + piece))},
                              {}});
    }
    void then(std::function<void(uint64_t handed)> action) { steps_.push_back({{}, std::move(action)}); }
    // A start begins with the next byte staged, as the reader notes it
    // before its first read of a start; its stream stops after
    // `stops_after` bytes when given. Where it begins and the ledger's
    // resume at that moment are kept.
    void start(std::optional<uint64_t> stops_after = std::nullopt) {
        then([this, stops_after](uint64_t handed) {
            resumes.push_back(ledger_.resume());
            firsts.push_back(handed);
            const uint64_t number = ledger_.stream_begins(handed);
            if (stops_after) ledger_.stream_stopped_at(number, handed + *stops_after);
        });
    }

    uint64_t available() override { return steps_.empty() ? 0 : steps_.front().bytes.size(); }
    int read(void* destination, size_t maximum, unsigned) override {
        while (!steps_.empty() && steps_.front().action) {
            steps_.front().action(handed_);
            steps_.pop_front();
        }
        if (steps_.empty()) return -10;
        std::vector<unsigned char>& next = steps_.front().bytes;
        const size_t n = std::min(maximum, next.size());
        std::memcpy(destination, next.data(), n);
        next.erase(next.begin(), next.begin() + static_cast<long>(n));
        if (next.empty()) steps_.pop_front();
        handed_ += n;
        return static_cast<int>(n);
    }

    // Where the stream went on after each start, when every start began
    // here: as the next one began, and for the last one as the ledger tells
    // now.
    std::vector<vocabulary::StartLedger::Resume> resumes_after() const {
        std::vector<vocabulary::StartLedger::Resume> after(resumes.begin() + (resumes.empty() ? 0 : 1),
                                                           resumes.end());
        after.push_back(ledger_.resume());
        return after;
    }

    // The first byte of each start begun here, and the ledger's resume as
    // it began.
    std::vector<uint64_t> firsts;
    std::vector<vocabulary::StartLedger::Resume> resumes;

private:
    struct Step {
        std::vector<unsigned char> bytes;
        std::function<void(uint64_t)> action;
    };

    vocabulary::StartLedger& ledger_;
    std::deque<Step> steps_;
    uint64_t handed_ = 0;
};

// The control thread's counting: a start is over at its iterations-th end,
// or when the processing ended it where it stood. Starts beyond
// `iterations` end by no end of their own.
class CountingControl final : public vocabulary::EOMAcceptor {
public:
    bool end_of_measure() override {
        ++ends;
        if (start_ < iterations.size() && ++in_start_ == iterations[start_]) {
            over();
            return true;
        }
        return false;
    }
    void start_ended_without_end() override {
        ++without_end;
        over();
    }

    // Once a start is over the next one begins at the next of `offsets`,
    // as the reader would note it, and the ledger's resume is kept in
    // `resumes`.
    void begin_next_starts_at(vocabulary::StartLedger& ledger, std::vector<uint64_t> offsets) {
        ledger_ = &ledger;
        next_starts_ = std::move(offsets);
    }

    std::vector<int> iterations;
    int ends = 0;
    int without_end = 0;
    std::vector<vocabulary::StartLedger::Resume> resumes;

private:
    void over() {
        ++start_;
        in_start_ = 0;
        if (ledger_ == nullptr) return;
        resumes.push_back(ledger_->resume());
        if (next_ < next_starts_.size()) ledger_->stream_begins(next_starts_[next_++]);
    }

    size_t start_ = 0;
    int in_start_ = 0;
    vocabulary::StartLedger* ledger_ = nullptr;
    std::vector<uint64_t> next_starts_;
    size_t next_ = 0;
};

// A test host as the device offers it: the producer and the end acceptor
// are a real start gate over a staged stream.
template <class Host>
class GatedHost : public Host {
public:
    IBytesProducer& producer() override { return gate; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return gate; }
    dp::StartGate* start_gate() override { return &gate; }

    vocabulary::StartLedger ledger;
    StagedSource source{ledger};
    CountingControl control;
    dp::StartGate gate{[this]() -> IBytesProducer& { return source; }, control, ledger};
};

} // namespace loops_test
