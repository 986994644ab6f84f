#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dp {

// Words announced by a sign: each tag says what the next free word is. A
// ring of 16 tags, of which at most 15 are pending; a tag that does not fit
// is dropped.
class PendingWordQueue {
public:
    // The next word is a subdevice number, which these loops do not use.
    static constexpr uint32_t kDropWord = 2;

    bool empty() const { return read_ == write_; }

    // False (and nothing queued) when 15 are pending.
    bool push(uint32_t tag) {
        const size_t next = (write_ + 1) % kSlots;
        if (next == read_) return false;
        tags_[write_] = tag;
        write_ = next;
        return true;
    }

    // The oldest tag, removed. Only when not empty.
    uint32_t pop() {
        const uint32_t tag = tags_[read_];
        read_ = (read_ + 1) % kSlots;
        return tag;
    }

private:
    static constexpr size_t kSlots = 16;
    std::array<uint32_t, kSlots> tags_{};
    size_t read_ = 0;
    size_t write_ = 0;
};

// What happened to a word at the pending-word step.
enum class PendingStep {
    // Not pending: the loop processes the word.
    Free,
    // A SubDeviceNumberFollow sign: it queued a drop (or found the queue
    // full) and is otherwise ignored.
    Announced,
    // Taken by the oldest tag (see `tag`).
    Taken,
};

// Step before anything else for every word: a SubDeviceNumberFollow sign
// (`announces_subdevice`) queues the drop of the next word; any other word
// is taken by the oldest pending tag, control signs included.
inline PendingStep pending_step(PendingWordQueue& queue, bool announces_subdevice, uint32_t& tag) {
    if (announces_subdevice) {
        queue.push(PendingWordQueue::kDropWord);
        return PendingStep::Announced;
    }
    if (queue.empty()) return PendingStep::Free;
    tag = queue.pop();
    return PendingStep::Taken;
}

} // namespace dp
