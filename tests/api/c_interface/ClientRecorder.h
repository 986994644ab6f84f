#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "zkTDC1.h"

// Everything a client hears of a device, in one order: the client's own mark
// before each start, the callbacks of a user-callbacks pipe and the
// completions. Marks cut the notes into segments, one a start; each segment
// also keeps a tally by kind, which goes on counting when a note limit stops
// the segment's notes from being kept (a start that floods the client with
// millions of callbacks must not exhaust the test's memory). The limit
// counts events and ticks apart from the other notes, so that a flood of
// events never hides a measurement's end.
class ClientRecorder {
public:
    enum class Kind : uint8_t { Begin, Measurement, End, Statistics, Tick, TdcEvent, DldEvent, Completion };

    // One event as the client received it: every field of a TDC event
    // (subdevice, channel, start counter, time tag, time, master-reset
    // counter) or of a DLD event (the same, the time being the sum, and x,
    // y, ADC and signal bit).
    struct Event {
        uint64_t start_counter = 0;
        uint64_t time_tag = 0;
        uint64_t time = 0;
        uint64_t master_rst = 0;
        uint32_t subdevice = 0;
        uint32_t channel = 0;
        uint16_t dif1 = 0;
        uint16_t dif2 = 0;
        uint16_t adc = 0;
        uint16_t signal_bit = 0;
        bool operator==(const Event& o) const {
            return start_counter == o.start_counter && time_tag == o.time_tag && time == o.time &&
                   master_rst == o.master_rst && subdevice == o.subdevice && channel == o.channel && dif1 == o.dif1 &&
                   dif2 == o.dif2 && adc == o.adc && signal_bit == o.signal_bit;
        }
        bool operator!=(const Event& o) const { return !(*this == o); }
    };

    struct Note {
        Kind kind;
        int reason = 0;      // a completion's; a statistics block's index among blocks(), -1 when not kept
        uint64_t digest = 0; // a statistics block's
        Event event = {};    // an event's
    };

    // Counts of one segment's notes by kind, kept or not.
    struct Tally {
        size_t measurements = 0;
        size_t ends = 0;
        size_t statistics = 0;
        size_t events = 0;
        size_t completions = 0;
        size_t dropped = 0; // notes beyond the limit
        // A measurement had started and not ended when the segment's first
        // completion came.
        bool open_at_completion = false;
    };

    // At most `limit` events and ticks a segment are kept, and at most
    // `limit` other notes; at most `total_limit` events and ticks in all, and
    // the first `blocks_limit` statistics blocks whole (the others as their
    // digests).
    explicit ClientRecorder(size_t limit = SIZE_MAX, size_t total_limit = SIZE_MAX, size_t blocks_limit = 0)
        : limit_(limit), total_limit_(total_limit), blocks_limit_(blocks_limit) {
        tallies_.emplace_back();
    }

    // The callbacks of a user-callbacks pipe that record into this object.
    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.start_of_measure = [](void* s) { of(s).note({Kind::Measurement}); };
        p.end_of_measure = [](void* s) { of(s).note({Kind::End}); };
        p.millisecond_countup = [](void* s) { of(s).note({Kind::Tick}); };
        p.statistics = [](void* s, const statistics_t* block) { of(s).note_statistics(*block); };
        p.tdc_event = [](void* s, const zk_tdc_event* e, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k) {
                Event event;
                event.start_counter = e[k].start_counter;
                event.time_tag = e[k].time_tag;
                event.time = e[k].time_data;
                event.master_rst = e[k].master_rst_counter;
                event.subdevice = e[k].subdevice;
                event.channel = e[k].channel;
                of(s).note({Kind::TdcEvent, 0, 0, event});
            }
        };
        p.dld_event = [](void* s, const zk_dld_event* e, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k) {
                Event event;
                event.start_counter = e[k].start_counter;
                event.time_tag = e[k].time_tag;
                event.time = e[k].sum;
                event.master_rst = e[k].master_rst_counter;
                event.subdevice = e[k].subdevice;
                event.channel = e[k].channel;
                event.dif1 = e[k].dif1;
                event.dif2 = e[k].dif2;
                event.adc = e[k].adc;
                event.signal_bit = e[k].signal_bit;
                of(s).note({Kind::DldEvent, 0, 0, event});
            }
        };
        return p;
    }

    // The completion callback; `priv` is the recorder.
    static void completion(void* priv, int reason) {
        // A transport module's acquisition-end notice ends nothing.
        if (reason == ZK_REASON_ACQUISITION_FINISHED) return;
        ClientRecorder& self = of(priv);
        const Noted noted = self.note({Kind::Completion, reason});
        if (self.on_completion_) self.on_completion_(noted.segment, noted.tally.completions);
    }

    // Called on the callback thread after each completion is noted, with the
    // segment it fell into and the count of completions in that segment so
    // far; set it before the device can complete anything.
    void on_completion(std::function<void(size_t segment, size_t completions)> hook) {
        on_completion_ = std::move(hook);
    }

    // The client's mark before a start: begins a new segment, whose index
    // it returns.
    size_t begin() { return note({Kind::Begin}).segment; }

    size_t completions() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return completions_;
    }

    bool wait_for_completions(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, limit, [&] { return completions_ >= count; });
    }

    // Waits until segment `segment` holds a completion.
    bool wait_for_completion_in(size_t segment, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, limit,
                              [&] { return segment < tallies_.size() && tallies_[segment].completions > 0; });
    }

    std::vector<Note> notes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }

    // The notes, moved out of the recorder: for when the device is closed.
    std::vector<Note> take_notes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(notes_);
    }

    // The statistics blocks kept whole, by the index their notes give.
    std::vector<statistics_t> blocks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }

    // Tally 0 counts the notes before the first mark, tally k those after
    // the k-th.
    std::vector<Tally> tallies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tallies_;
    }

    Tally tally_of(size_t segment) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return segment < tallies_.size() ? tallies_[segment] : Tally{};
    }

    static bool is_event(Kind kind) { return kind == Kind::TdcEvent || kind == Kind::DldEvent; }

private:
    static ClientRecorder& of(void* s) { return *static_cast<ClientRecorder*>(s); }

    // FNV-1a over the block's bytes: equal blocks, equal digests.
    static uint64_t digest_of(const statistics_t* block) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block);
        uint64_t h = 14695981039346656037ull;
        for (size_t k = 0; k < sizeof(statistics_t); ++k) h = (h ^ bytes[k]) * 1099511628211ull;
        return h;
    }

    void note_statistics(const statistics_t& block) {
        Note n{Kind::Statistics, -1, digest_of(&block)};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (blocks_.size() < blocks_limit_) {
                n.reason = static_cast<int>(blocks_.size());
                blocks_.push_back(block);
            }
        }
        note(n);
    }

    // The segment a note fell into, and its tally after the note.
    struct Noted {
        size_t segment;
        Tally tally;
    };

    Noted note(const Note& n) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n.kind == Kind::Begin) {
            tallies_.emplace_back();
            kept_[0] = kept_[1] = 0;
        }
        Tally& tally = tallies_.back();
        switch (n.kind) {
        case Kind::Measurement:
            ++tally.measurements;
            open_ = true;
            break;
        case Kind::End:
            ++tally.ends;
            open_ = false;
            break;
        case Kind::Statistics: ++tally.statistics; break;
        case Kind::TdcEvent:
        case Kind::DldEvent: ++tally.events; break;
        case Kind::Completion:
            if (tally.completions++ == 0) tally.open_at_completion = open_;
            break;
        default: break;
        }
        // Marks and completions are always kept: they order the segments.
        const bool data = n.kind == Kind::Tick || is_event(n.kind);
        size_t& kept = kept_[data ? 0 : 1];
        if (n.kind == Kind::Begin || n.kind == Kind::Completion ||
            (kept < limit_ && (!data || kept_data_ < total_limit_))) {
            notes_.push_back(n);
            ++kept;
            if (data) ++kept_data_;
        } else {
            ++tally.dropped;
        }
        if (n.kind == Kind::Completion) {
            ++completions_;
            cond_.notify_all();
        }
        return {tallies_.size() - 1, tally};
    }

    const size_t limit_;
    const size_t total_limit_;
    const size_t blocks_limit_;
    std::function<void(size_t, size_t)> on_completion_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Note> notes_;
    std::vector<Tally> tallies_;
    std::vector<statistics_t> blocks_;
    size_t kept_[2] = {0, 0}; // of the segment: events and ticks, the other notes
    size_t kept_data_ = 0;    // events and ticks of every segment
    bool open_ = false;       // a measurement has started and not ended
    size_t completions_ = 0;
};
