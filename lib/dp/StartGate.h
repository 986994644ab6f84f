#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/pipes/BytesPipe.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace vocabulary {
class StartLedger;
} // namespace vocabulary

namespace dp {

// The device's stream as the data processing reads it, cut into starts. The
// processing alone decides where a start ends: its loops hand their ends
// over through here, and the control thread says which was the start's
// last. From that end to the first byte of the next start nothing reaches
// the loop, so nothing of a start that is over reaches the pipes, and the
// next start's stream goes on from the word after that end as if the device
// had stopped there.
//
// A stopped start that must end where the processing stands (the control
// thread asks, or a simulated stream stopped and the processing has taken
// all of it) makes read() return kEndStart once: the loop hands over what it
// has open, forgets any half-read block, drops what it holds and reads on;
// the gate then ends the start unless the loop's hand-over was its last end.
//
// Used on the data-processing thread only. Loops that know where their
// words lie tell it before each word that may end a measurement (at), and
// stop their block when the start is over (over); a loop that does not still
// gets the starts cut at its reads.
class StartGate final : public IBytesProducer, public vocabulary::EOMAcceptor {
public:
    // read(): the running start ends where the processing stands.
    static constexpr int kEndStart = -23;
    // Longest wait in one read, so that a request to end a start is seen
    // soon also while the stream is silent.
    static constexpr unsigned kLookIntervalMs = 20;

    using Source = std::function<IBytesProducer&()>;

    // `source` gives the byte pipe anew for every read; `control` is told of
    // ends; both and `ledger` outlive the gate.
    StartGate(Source source, vocabulary::EOMAcceptor& control, vocabulary::StartLedger& ledger);

    uint64_t available() override;
    // As the byte pipe's read, within one start's stream; -17 also when a
    // slice of the time-out passed or bytes of a start that is over were
    // dropped; kEndStart as above.
    int read(void* destination, size_t maximum, unsigned timeout_ms) override;

    // The stream goes on at `offset` (bytes from the beginning of the
    // stream; before it when negative) after the word the loop is handling.
    void at(int64_t offset) { cursor_ = offset; }
    // Where the first byte the last read returned lies in the stream.
    uint64_t read_offset() const { return read_offset_; }
    // True once the word in hand handed over the start's last end: the loop
    // ends its block there and drops what it holds; cleared by the next
    // read.
    bool over() const { return over_; }

    // The running start goes on with the stream after the previous start's
    // last end, as one long start would: an end sign there before any
    // measurement starts is the rest of that stream and ends nothing. False
    // for a start that begins anew (the first, or one after a start ended
    // where the processing stood).
    bool resumed_after_last_end() const { return running_ != 0 && resumed_; }

    bool end_of_measure() override;
    void start_ended_without_end() override;

private:
    // Reads within the start that runs.
    int read_running(void* destination, size_t maximum, unsigned timeout_ms);
    // Drops what is left of a start that is over; returns the bytes of the
    // next start that came with them, at `destination`.
    int read_between(void* destination, size_t maximum, unsigned timeout_ms);
    // The loop has done its part of an end asked for by kEndStart.
    void finish_ending();
    void close_start();

    Source source_;
    vocabulary::EOMAcceptor& control_;
    vocabulary::StartLedger& ledger_;
    // Bytes taken from the stream so far.
    uint64_t consumed_ = 0;
    uint64_t read_offset_ = 0;
    int64_t cursor_ = 0;
    // The start whose stream the loop reads (0: none), and the newest start
    // that is over for the processing.
    uint64_t running_ = 0;
    uint64_t done_ = 0;
    bool over_ = false;
    // The last start that is over ended at its last end.
    bool resumed_ = false;
    // kEndStart was returned; `ending_last_` when the loop's hand-over then
    // was the start's last end.
    bool ending_ = false;
    bool ending_last_ = false;
};

} // namespace dp
