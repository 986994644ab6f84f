#include "device/sim/ProcessingMirror.h"

namespace CGPX_Dummy_ {

namespace {

constexpr unsigned kCodeFrameStart = 6; // camera loop
constexpr unsigned kCodeFrameEnd = 8;   // camera loop

constexpr size_t kStatisticsEntries = 64;
constexpr size_t kRamCells = 2048;

// The shortest run of words that leaves a pairing of units holding nothing,
// made of words that pair into data words and Nops; at most three are
// needed from any state.
template <class Word>
std::vector<Word> realigning_words(const CesysFraming& framing) {
    static constexpr uint32_t kWords[] = {0x00000000u, 0xFFFF0000u, 0xFFFFFFFEu};
    constexpr size_t kChoices = sizeof kWords / sizeof kWords[0];
    const auto ignore = [](uint32_t) {};
    for (size_t length = 0; length <= 4; ++length) {
        size_t combinations = 1;
        for (size_t k = 0; k < length; ++k) combinations *= kChoices;
        for (size_t pick = 0; pick < combinations; ++pick) {
            CesysFraming trial = framing;
            std::vector<Word> words;
            for (size_t k = 0, rest = pick; k < length; ++k, rest /= kChoices) {
                words.push_back(static_cast<Word>(kWords[rest % kChoices]));
                trial.take(kWords[rest % kChoices], ignore);
            }
            if (trial.aligned()) return words;
        }
    }
    return {};
}

} // namespace

template <class Word>
ProcessingMirror<Word>::ProcessingMirror(const StreamReading& reading) : reading_(reading) {
    constexpr bool wide = sizeof(Word) == 8;
    switch (reading.processing) {
    case Processing::Zero:
    case Processing::Two:
        general_ = true;
        forces_end_after_statistics_ = true;
        if (reading.processing == Processing::Zero && !reading.flim) {
            ram_cells_ = kRamCells;
            closes_ram_with_end_word_ = true;
            ram_may_follow_statistics_ = !reading.tdc_path;
        }
        break;
    case Processing::One:
        // 64-bit words carry two cells each.
        ram_cells_ = wide ? kRamCells / 2 : kRamCells;
        break;
    case Processing::HighResolution:
        // 64-bit words give two entries each.
        if (wide) statistics_cells_ = kStatisticsEntries / 2;
        uses_tags_ = true;
        forces_end_after_statistics_ = true;
        break;
    case Processing::Camera:
    case Processing::Counter:
        uses_tags_ = true;
        unit_loop_ = true;
        forces_end_after_statistics_ = true;
        break;
    }
}

template <class Word>
WordRole ProcessingMirror<Word>::take_rebuilt(Word w) {
    if (!idle_) return take(w);
    // Between measurements the processing takes nothing but a start; the
    // signs still count for the replay's iterations.
    if (w < kFirstSign) return {WordRole::Kind::Data, 0};
    const auto code = static_cast<unsigned>(w & 0xF);
    if (code == stream_sign::kStartMeasure) {
        idle_ = false;
        started_ = true;
    }
    return {WordRole::Kind::Sign, code};
}

template <class Word>
WordRole ProcessingMirror<Word>::take_unit(uint32_t unit, bool upper) {
    constexpr uint32_t kFirstUnitSign = stream_sign::kFirst<uint32_t>;
    const uint32_t previous = previous_unit_;
    previous_unit_ = unit;
    const bool sign_high_half = upper && unit == 0xFFFFFFFFu && previous >= kFirstUnitSign;
    // The camera loop passes over the high half of a 64-bit sign.
    if (sign_high_half && reading_.processing == Processing::Camera) return {WordRole::Kind::Data, 0};
    if (unit == stream_sign::word_of<uint32_t>(stream_sign::kSubDeviceNumberFollow)) {
        push_tag(kDropTag);
        return {WordRole::Kind::Sign, stream_sign::kSubDeviceNumberFollow};
    }
    if (tags_ != 0) return announced(unit);
    if (statistics_left_ != 0 || after_statistics_) {
        // High halves are skipped, and so is a unit of all ones before the
        // first entry.
        if (upper || (statistics_left_ == statistics_cells_ && unit == 0xFFFFFFFFu))
            return {WordRole::Kind::Payload, 0};
        if (statistics_left_ != 0) {
            if (--statistics_left_ == 0) after_statistics_ = true;
            return {WordRole::Kind::Payload, 0};
        }
        after_statistics_ = false;
        return forced_end();
    }
    if (unit < kFirstUnitSign) return {WordRole::Kind::Data, 0};
    // Counter1 takes the high half of a 64-bit sign as code 15, which it
    // ignores.
    if (sign_high_half) return {WordRole::Kind::Data, 0};
    return sign(unit & 0xF);
}

template <class Word>
WordRole ProcessingMirror<Word>::number_sign() {
    // A second sign in a row stands for subdevice 0.
    if (number_due_) {
        number_due_ = false;
        current_ = 0;
        return {WordRole::Kind::SubdeviceNumber, 0};
    }
    number_due_ = true;
    return {WordRole::Kind::Sign, stream_sign::kSubDeviceNumberFollow};
}

template <class Word>
WordRole ProcessingMirror<Word>::subdevice_number(Word w) {
    number_due_ = false;
    const auto number = static_cast<uint32_t>(w & 0xFFFFFFFFu);
    if (general_) current_ = number <= 15 ? number : 0;
    return {WordRole::Kind::SubdeviceNumber, number};
}

template <class Word>
WordRole ProcessingMirror<Word>::tagged(Word w) {
    if (w == kSubDeviceNumberFollow) {
        push_tag(kDropTag);
        return {WordRole::Kind::Sign, stream_sign::kSubDeviceNumberFollow};
    }
    return announced(static_cast<uint32_t>(w & 0xFFFFFFFFu));
}

template <class Word>
WordRole ProcessingMirror<Word>::announced(uint32_t value) {
    const Tag tag = tag_queue_[tag_head_];
    tag_head_ = (tag_head_ + 1) % kTagSlots;
    --tags_;
    if (tag == kDropTag) return {WordRole::Kind::SubdeviceNumber, value};
    return {WordRole::Kind::Payload, 0};
}

template <class Word>
void ProcessingMirror<Word>::push_tag(Tag tag) {
    // The loops drop a tag that finds their queue full.
    if (tags_ == kTagSlots) return;
    tag_queue_[(tag_head_ + tags_) % kTagSlots] = tag;
    ++tags_;
}

template <class Word>
WordRole ProcessingMirror<Word>::statistics_cell() {
    if (--statistics_left_ == 0) after_statistics_ = forces_end_after_statistics_;
    return {WordRole::Kind::Payload, 0};
}

template <class Word>
WordRole ProcessingMirror<Word>::forced_end() {
    if (general_) {
        end_subdevice();
    } else {
        end_single();
    }
    return {WordRole::Kind::ForcedEnd, 0};
}

template <class Word>
void ProcessingMirror<Word>::end_single() {
    // While the device measures, an end without a start still ends it.
    if (!started_ && bare_ends_ignored_) return;
    started_ = false;
    bare_ends_ignored_ = true;
    ++completions_;
}

template <class Word>
void ProcessingMirror<Word>::end_subdevice() {
    const uint32_t bit = 1u << current_;
    if ((end_mask_ & bit) != 0) return;
    // An end without a start still ends the subdevice of a running
    // measurement.
    if ((start_mask_ & bit) == 0 && bare_ends_ignored_) return;
    start_mask_ |= bit;
    end_mask_ |= bit;
    const uint32_t expected = reading_.expected_subdevices;
    if ((start_mask_ & expected) != expected || (end_mask_ & expected) != expected) return;
    start_mask_ = 0;
    end_mask_ = 0;
    bare_ends_ignored_ = true;
    ++completions_;
}

template <class Word>
WordRole ProcessingMirror<Word>::sign(unsigned code) {
    const WordRole seen{WordRole::Kind::Sign, code};
    if (code == stream_sign::kStatBegin) {
        statistics_left_ = statistics_cells_;
        // The loops with one measurement at a time start it here too.
        if (uses_tags_) started_ = true;
        return seen;
    }
    if (general_) {
        const uint32_t bit = 1u << current_;
        switch (code) {
        case stream_sign::kSubDeviceNumberFollow: number_due_ = true; break;
        case stream_sign::kStartMeasure: start_mask_ |= bit; break;
        case stream_sign::kEndOfMeasure: end_subdevice(); break;
        case stream_sign::kMinusOne:
            if (!reading_.new_signs) end_subdevice();
            break;
        case stream_sign::kRamBegin: ram_left_ = ram_cells_; break;
        case stream_sign::kDummyNop:
            // Inside a subdevice's measurement it is a bad acquisition,
            // which ends it.
            if (!reading_.flim && (start_mask_ & bit) != 0 && (end_mask_ & bit) == 0) return forced_end();
            break;
        default: break;
        }
        return seen;
    }
    if (reading_.processing == Processing::One) {
        // A camera device's signs give these codes no meaning.
        if (reading_.camera_signs && (code == stream_sign::kSubDeviceNumberFollow || code == stream_sign::kRamBegin))
            return seen;
        switch (code) {
        case stream_sign::kSubDeviceNumberFollow: number_due_ = true; break;
        case stream_sign::kRamBegin: ram_left_ = ram_cells_; break;
        // Every end sign ends a measurement here, started or not; a board's
        // stream then waits for the next start.
        case stream_sign::kStartMeasure: started_ = true; break;
        case stream_sign::kEndOfMeasure:
            started_ = false;
            idle_ = true;
            ++completions_;
            break;
        case stream_sign::kMinusOne:
            if (reading_.new_signs) break;
            started_ = false;
            idle_ = true;
            ++completions_;
            break;
        default: break;
        }
        return seen;
    }
    // Camera, Counter1, 2DDLDHR: one measurement at a time, ended by
    // EndOfMeasure only.
    switch (code) {
    case stream_sign::kStartMeasure: started_ = true; break;
    case stream_sign::kEndOfMeasure: end_single(); break;
    case kCodeFrameStart:
        if (reading_.processing != Processing::Camera) break;
        // A frame start starts a measurement and announces the frame's
        // ADC word.
        started_ = true;
        push_tag(kCellTag);
        break;
    case kCodeFrameEnd:
        // ... and a frame end its time stamp.
        if (reading_.processing == Processing::Camera) push_tag(kCellTag);
        break;
    default: break;
    }
    return seen;
}

template <class Word>
std::vector<Word> ProcessingMirror<Word>::closing() const {
    ProcessingMirror mirror = *this;
    std::vector<Word> words;
    const auto put = [&](Word w) {
        words.push_back(w);
        mirror.take_each(w, [](const WordRole&) {});
    };
    if (reading_.cesys)
        for (const Word w : realigning_words<Word>(mirror.framing_)) put(w);
    if (mirror.number_due_) put(0);
    while (mirror.tags_ != 0) put(0);
    while (mirror.statistics_left_ != 0) put(0);
    if (mirror.after_statistics_) put(general_ ? end_word() : kFirstSign);
    while (mirror.ram_left_ != 0) put(0);
    // The end word closes a full block cleanly.
    if (mirror.after_ram_) put(end_word());
    // The end a block's closing forced may have been the last one.
    if (mirror.completions_ != completions_) return words;

    if (general_) {
        // Where ends change nothing, the measurement stays for the control
        // thread's guard to end.
        if (mirror.start_mask_ == 0 && mirror.bare_ends_ignored_) return words;
        const uint32_t current = mirror.current_;
        const uint32_t open = (reading_.expected_subdevices | mirror.start_mask_) & ~mirror.end_mask_;
        for (uint32_t n = 0; n < 32 && mirror.completions_ == completions_; ++n) {
            if ((open & (1u << n)) == 0) continue;
            put(kSubDeviceNumberFollow);
            put(static_cast<Word>(n));
            // A subdevice that has not started ends only once started,
            // where the measurement was already reported once; the others
            // have started, so no new measurement begins.
            if ((mirror.start_mask_ & (1u << n)) == 0 && mirror.bare_ends_ignored_)
                put(kFirstSign | stream_sign::kStartMeasure);
            put(kFirstSign);
        }
        // The words after the interrupt belong to the subdevice they did
        // before it.
        if (mirror.current_ != current) {
            put(kSubDeviceNumberFollow);
            put(static_cast<Word>(current));
        }
    } else if (mirror.started_ || !mirror.bare_ends_ignored_ ||
               (reading_.processing == Processing::One && !reading_.cesys)) {
        // Data processing one ends a measurement at every end sign, unless
        // it waits for a start.
        put(kFirstSign);
    }
    return words;
}

template class ProcessingMirror<uint32_t>;
template class ProcessingMirror<uint64_t>;

} // namespace CGPX_Dummy_
