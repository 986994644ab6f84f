/*
 * Writes the marks that divide an event stream, as 32-bit or 64-bit words, into whatever
 * destination the caller passes with each call. Three switches fixed at construction decide which
 * marks come out; a push whose switch is off returns without touching the destination. The one
 * state that changes is the copy of the last statistics block. There is no locking here, so calls
 * on one pusher must not overlap.
 */
#include "udps/BufferPusher.h"

#include <cstdint>

namespace udps {

namespace {

template <class Word>
class BufferPusher final : public iBufferPusher<Word> {
public:
    // Note the inversion: a format with flim set gets no FLIM marks.
    explicit BufferPusher(const StreamFormatParams<Word>& params)
        : millis_(params.millis), statistics_(params.separators_with_statistics), flim_marks_(!params.flim) {}

    void push_millis(iStreamDestination<Word>& destination) override {
        if (millis_) destination.put_word(marker_word<Word>(kMarkerMillisecond));
    }

    void push_statistics(const statistics_t& block, iStreamDestination<Word>& destination) override {
        // Copied before the test, so last_statistics also answers for formats without statistics;
        // until the first block arrives it yields zeros.
        last_ = block;
        if (!statistics_) return;
        destination.put_marked_block(marker_word<Word>(kMarkerStatistics), &block, sizeof block);
    }

    void push_separator(iStreamDestination<Word>& destination) override {
        if (statistics_) destination.put_word(marker_word<Word>(kMarkerSeparator));
    }

    void push_flim1(iStreamDestination<Word>& destination) override {
        if (flim_marks_) destination.put_word(marker_word<Word>(kMarkerFlimLineEnd));
    }

    void push_flim2(iStreamDestination<Word>& destination) override {
        if (flim_marks_) destination.put_word(marker_word<Word>(kMarkerFlimPixelGroup));
    }

    // With the 1024-byte block this is 1028 bytes for 32-bit words and 1032 for 64-bit ones.
    size_t reserved_bytes() const override { return statistics_ ? sizeof(Word) + sizeof(statistics_t) : 0; }

    void last_statistics(statistics_t& out) const override { out = last_; }

private:
    const bool millis_;
    const bool statistics_;
    const bool flim_marks_;
    statistics_t last_{};
};

} // namespace

template <class Word>
std::unique_ptr<iBufferPusher<Word>> make_buffer_pusher(const StreamFormatParams<Word>& params) {
    return std::make_unique<BufferPusher<Word>>(params);
}

// The template body is visible in this source file alone, so a further word width needs its own
// line here to link.
template std::unique_ptr<iBufferPusher<uint32_t>> make_buffer_pusher(const StreamFormatParams<uint32_t>&);
template std::unique_ptr<iBufferPusher<uint64_t>> make_buffer_pusher(const StreamFormatParams<uint64_t>&);

} // namespace udps
