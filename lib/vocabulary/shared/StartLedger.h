#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vocabulary {

// Where the starts of one device lie in its stream. Each thread knows one
// piece: the FPGA reader where a start's bytes begin, the data processing
// where the start's last measurement ended (it alone decides that), the
// control thread when a stopped start must be ended at once, and a
// simulated device where its stream stopped. Offsets count the bytes
// handed to the byte pipe since it was made.
//
// Starts are numbered from 1 in the order their bytes begin; 0 stands for
// none. Every operation may be called from any thread.
class StartLedger {
public:
    // How the newest start that is over ended, for a replay that must go on
    // at the start of a measurement.
    struct Resume {
        // The processing reached the start's last end by itself: the stream
        // goes on at `offset`, the byte after that end's word. Otherwise
        // the start was ended where the processing stood (a stop), and a
        // measurement begins again only where the stream begins anew.
        bool after_end = false;
        uint64_t offset = 0;
    };

    // Reader thread, before the first read of a start: the start's first
    // byte lies at `offset`. Returns the start's number.
    uint64_t stream_begins(uint64_t offset);
    // The newest start and the offset of its first byte; start 0 while none
    // has begun.
    uint64_t newest_start(uint64_t& first_byte) const;

    // Data processing, at each end it hands over while a start runs: the
    // stream would go on at `offset`. Noted before the control thread hears
    // of the end, so that a replay asked at the next start finds it.
    void end_handed_over_at(uint64_t offset);
    // Data processing: the start is being ended where the processing stands.
    void ended_where_it_stood();
    Resume resume() const;

    // The newest start must end now (control thread, when a stopped start
    // brings no end of its own in time); the processing ends it at its next
    // read.
    void request_end();
    // A simulated stream of `start` stopped after `offset` bytes: nothing
    // more of that start will come, so once the processing has taken them
    // it ends the start where it stands.
    void stream_stopped_at(uint64_t start, uint64_t offset);

    // Data processing: whether `start`, read up to `consumed`, must end now.
    bool end_due(uint64_t start, uint64_t consumed) const;

    // Data processing: the stream has been taken up to `consumed` bytes. A
    // simulated device, which could replay far ahead of the processing,
    // keeps within reach of it by this.
    void taken(uint64_t consumed) { taken_.store(consumed, std::memory_order_relaxed); }
    uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    static constexpr uint64_t kNever = ~uint64_t{0};

    mutable std::mutex mutex_;
    uint64_t newest_ = 0;
    uint64_t first_byte_ = 0;
    Resume resume_;
    // Looked at by the processing at every read; written rarely.
    std::atomic<uint64_t> end_requested_for_{0};
    std::atomic<uint64_t> stopped_start_{0};
    std::atomic<uint64_t> stopped_at_{kNever};
    std::atomic<uint64_t> taken_{0};
};

} // namespace vocabulary
