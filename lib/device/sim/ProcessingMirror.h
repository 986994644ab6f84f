#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/sim/CesysFraming.h"
#include "device/sim/StreamReading.h"
#include "vocabulary/StreamSigns.h"

// The simulated device's copy of what the data processing makes of the
// replayed stream: which words are payload (statistics and RAM cells,
// subdevice numbers, the words a camera frame's signs announce), which
// subdevices have a measurement open, and what would close it. The stream
// is taken in whole words of the file's width, as the processings take it.
namespace CGPX_Dummy_ {

// What the processing made of one word.
struct WordRole {
    enum class Kind {
        // A data word, or a sign that changes nothing here.
        Data,
        // A block cell or an announced word: never a sign, whatever it holds.
        Payload,
        // The number of the subdevice whose words follow; `value` is the
        // word's low 32 bits.
        SubdeviceNumber,
        // A control sign; `value` is its code.
        Sign,
        // No end sign, but the processing ends the current subdevice's
        // measurement here (the word after a statistics block, a DummyNop
        // inside a measurement).
        ForcedEnd,
    };
    Kind kind;
    uint32_t value;
};

template <class Word>
class ProcessingMirror {
public:
    static constexpr Word kAllOnes = static_cast<Word>(~Word{0});
    static constexpr Word kFirstSign = stream_sign::kFirst<Word>;
    static constexpr Word kSubDeviceNumberFollow = stream_sign::word_of<Word>(stream_sign::kSubDeviceNumberFollow);
    static constexpr Word kRamBegin = stream_sign::word_of<Word>(stream_sign::kRamBegin);

    explicit ProcessingMirror(const StreamReading& reading);

    WordRole take(Word w) {
        // The general loop looks for subdevice numbers before anything
        // else, inside blocks too.
        if (general_ && w == kSubDeviceNumberFollow) return number_sign();
        if (number_due_) return subdevice_number(w);
        if (uses_tags_ && (tags_ != 0 || w == kSubDeviceNumberFollow)) return tagged(w);
        if (statistics_left_ != 0) return statistics_cell();
        if (after_statistics_) {
            after_statistics_ = false;
            // The word after the block is taken as the end sign, whatever it
            // is; the delay-line path of the general loop lets a RamBegin
            // through.
            if (!(ram_may_follow_statistics_ && w == kRamBegin)) return forced_end();
        }
        if (ram_left_ != 0) {
            if (--ram_left_ == 0) after_ram_ = closes_ram_with_end_word_;
            return {WordRole::Kind::Payload, 0};
        }
        if (after_ram_) {
            after_ram_ = false;
            // Any word but the end word breaks the block: the measurement is
            // handed over without its end. A data word there is dropped; a
            // sign is still decoded.
            if (w != end_word()) bare_ends_ignored_ = true;
            if (w < kFirstSign) return {WordRole::Kind::Payload, 0};
        }
        if (w < kFirstSign) return {WordRole::Kind::Data, 0};
        return sign(static_cast<unsigned>(w & 0xF));
    }

    // The device started a measurement: until the processing hands it
    // over, an end sign ends it even where no subdevice has started.
    void measurement_started() { bare_ends_ignored_ = false; }

    // Takes the next word of the stream and hands `sink` the role of each
    // word the processing makes of it: one, except where a board's 16-bit
    // units are paired into words (none, one or up to three).
    template <class Sink>
    void take_each(Word w, Sink&& sink) {
        if (unit_loop_) {
            // These loops step through 32-bit units in either width, the
            // low half of a 64-bit word first.
            sink(take_unit(static_cast<uint32_t>(w & 0xFFFFFFFFu), false));
            if (sizeof(Word) == 8) sink(take_unit(static_cast<uint32_t>(static_cast<uint64_t>(w) >> 32), true));
            return;
        }
        if (!reading_.cesys) {
            sink(take(w));
            return;
        }
        framing_.take(static_cast<uint32_t>(w), [&](uint32_t rebuilt) { sink(take_rebuilt(rebuilt)); });
    }

    // Block cells still due: payload whatever they hold.
    size_t payload_due() const { return statistics_left_ + ram_left_; }
    // `count` of them went by unseen.
    void pass_payload(size_t count) {
        if (count == 0) return;
        if (statistics_left_ != 0) {
            statistics_left_ -= count;
            if (statistics_left_ == 0) after_statistics_ = forces_end_after_statistics_;
        } else {
            ram_left_ -= count;
            if (ram_left_ == 0) after_ram_ = closes_ram_with_end_word_;
        }
    }
    // The next word must be seen, whatever it holds. Words paired from
    // units must all be seen: any of them may shift the pairing.
    bool next_word_matters() const {
        return number_due_ || tags_ != 0 || after_statistics_ || after_ram_ || reading_.cesys ||
               (unit_loop_ && sizeof(Word) == 8);
    }

    // Measurements the processing has ended so far, as it reports them to
    // the control thread.
    size_t completions() const { return completions_; }

    // Whether a sign of `code` may change anything here; other signs can go
    // by unseen.
    static bool watched_code(unsigned code) {
        return code == 0 || code == 2 || code == 3 || code == 6 || code == 8 || code == 11 || code == 12 ||
               code == 13 || code == 15;
    }

    // The words that end, as the processing reads them, whatever it has
    // open: the rest of an open block as cells of 0, a number or announced
    // word, and then the end of every subdevice whose measurement is open.
    std::vector<Word> closing() const;

private:
    enum Tag : uint8_t { kDropTag, kCellTag };

    // A word paired from a board's units.
    WordRole take_rebuilt(Word w);
    // A 32-bit unit of the camera and Counter1 loops; `upper`: the high
    // half of a 64-bit word.
    WordRole take_unit(uint32_t unit, bool upper);
    WordRole number_sign();
    WordRole subdevice_number(Word w);
    WordRole tagged(Word w);
    WordRole statistics_cell();
    WordRole sign(unsigned code);
    WordRole forced_end();
    void end_subdevice();
    // The end of the loops with one measurement at a time.
    void end_single();
    // The end word of the general loop: -1, or the first sign with the new
    // signs.
    Word end_word() const { return reading_.new_signs ? kFirstSign : kAllOnes; }
    void push_tag(Tag tag);
    // The word the oldest pending tag announced (`value`, its low 32 bits).
    WordRole announced(uint32_t value);

    StreamReading reading_;
    bool general_ = false;   // zero or 2: subdevices with masks
    bool unit_loop_ = false; // camera, Counter1: 32-bit units in either width
    uint32_t previous_unit_ = 0;
    bool uses_tags_ = false; // camera, Counter1, 2DDLDHR: announced words queued
    bool ram_may_follow_statistics_ = false;
    bool forces_end_after_statistics_ = false;
    bool closes_ram_with_end_word_ = false;
    size_t statistics_cells_ = 64;
    size_t ram_cells_ = 0; // 0: RamBegin opens no block

    // Zero, 2 and one.
    bool number_due_ = false;
    uint32_t current_ = 0;
    // Zero and 2: started and ended subdevices of the open measurement.
    uint32_t start_mask_ = 0;
    uint32_t end_mask_ = 0;
    // An end sign where no (sub)device has started changes nothing: no
    // measurement runs, or it was handed over already.
    bool bare_ends_ignored_ = true;
    // One, camera, Counter1, 2DDLDHR: a measurement is open.
    bool started_ = false;
    // One from a board's units: the pairing, and whether the processing
    // waits for a StartMeasure, taking nothing else.
    CesysFraming framing_;
    bool idle_ = true;
    // Measurements ended so far.
    size_t completions_ = 0;

    // Camera, Counter1, 2DDLDHR: the words announced, oldest first; at most
    // 15 as the loops keep them.
    static constexpr size_t kTagSlots = 15;
    Tag tag_queue_[kTagSlots] = {};
    size_t tag_head_ = 0;
    size_t tags_ = 0;

    size_t statistics_left_ = 0;
    bool after_statistics_ = false;
    size_t ram_left_ = 0;
    bool after_ram_ = false;
};

} // namespace CGPX_Dummy_
