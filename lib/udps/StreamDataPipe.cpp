#include "udps/StreamDataPipe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/Log1.h"
#include "core/errors.h"
#include "device/iControlRunningIdle.h"
#include "udps/BufferElementBuilder.h"
#include "udps/BufferPipeList.h"
#include "udps/BufferPusher.h"
#include "udps/EventWordPlacers.h"
#include "udps/PipeIdPool.h"

namespace udps {

namespace {

// Common part of the event-stream pipes: the word builder and the mark
// pusher resolved once from the format, and the pipe's id.
template <class Word>
class StreamDataPipe1 : public iDataPipe {
public:
    ~StreamDataPipe1() override { pool_->release_pipe_id(id_); }

    int32_t id() const override { return id_; }
    int32_t read(void**, int32_t) override {
        throw error::NotInitialized("StreamDataPipe[756]: This should not be called");
    }
    // The stream has no buffer to hand over: the next start's separator
    // closes a measurement.
    void push_buffer() override {}

protected:
    StreamDataPipe1(BufferPipeList& list, const StreamFormatParams<Word>& format)
        : builder_(make_element_builder(format)),
          pusher_(make_buffer_pusher(format)),
          pool_(list.pipe_id_pool()),
          id_(pool_->take_pipe_id()) {
        log1().log_d1("output format (%lu) %s\n", static_cast<unsigned long>(sizeof(Word)),
                      builder_->describe().c_str());
    }

    std::unique_ptr<iBufferElementBuilder<Word>> builder_;
    std::unique_ptr<iBufferPusher<Word>> pusher_;

private:
    std::shared_ptr<PipeIdPool> pool_;
    const int32_t id_;
};

// Gathers the words of the deliveries and hands them to the byte pipe in
// large writes: the byte pipe's lock, its position update and the wake-up
// check are paid once per many batches of events, not once per batch. A
// batch is held back only while it was a full one and another fits behind
// it; the list delivers a partial batch only where a mark follows (which is
// passed on at once), so nothing waits longer than the list's own batches
// do. Words that do not fit in the byte pipe are dropped whole; the
// client's fill-level callbacks tell it so.
template <class Word>
class BytePipeDestination final : public iStreamDestination<Word> {
public:
    static constexpr size_t kBatchSize = BufferPipeList::kBatchSize;
    static constexpr size_t kStageWords = 32 * kBatchSize;

    explicit BytePipeDestination(IBytesConsumer& bytes) : bytes_(bytes) {}

    void put_word(Word word) override {
        staged_[count_++] = word;
        ++batch_;
        if (count_ == staged_.size()) pass_on();
    }
    void put_marked_block(Word marker, const void* bytes, size_t length) override {
        pass_on();
        // Only the statistics block travels behind a marker.
        if (length > sizeof(statistics_t)) return;
        std::memcpy(marked_.data(), &marker, sizeof marker);
        std::memcpy(marked_.data() + sizeof marker, bytes, length);
        bytes_.write_all(marked_.data(), sizeof marker + length);
    }

    // Words packed in place: `room()` free words at `staged()`, of which
    // the caller used `count`.
    Word* staged() { return staged_.data() + count_; }
    size_t room() const { return staged_.size() - count_; }
    void staged_words(size_t count) {
        count_ += count;
        batch_ += count;
        if (count_ == staged_.size()) pass_on();
    }

    void end_of_batch() {
        if (batch_ < kBatchSize || room() < kBatchSize) pass_on();
        batch_ = 0;
    }

    // Words the processing loop packed in place, `count` of them at
    // staged(): they wait in the stage as full batches do, while a batch
    // still fits behind them.
    void packed_words(size_t count) {
        count_ += count;
        batch_ += count;
        if (count_ == staged_.size() || room() < kBatchSize) pass_on();
    }

    void pass_on() {
        if (count_ == 0) return;
        bytes_.write_words(staged_.data(), count_, sizeof(Word));
        count_ = 0;
    }

private:
    IBytesConsumer& bytes_;
    std::array<Word, kStageWords> staged_{};
    size_t count_ = 0;
    // Words staged since the last end of a batch.
    size_t batch_ = 0;
    std::array<unsigned char, sizeof(Word) + sizeof(statistics_t)> marked_{};
};

// The placement a TDC pipe offers to a packing loop; none for other pipes.
template <class Word>
std::optional<TdcPlacers<Word>> word_stage_placers(const StreamFormatParams<Word>& format) {
    if (format.kind == ElementKind::Tdc) return TdcPlacers<Word>(format);
    return std::nullopt;
}

template <class Word>
class StreamDataPipeTdcEvents1 final : public StreamDataPipe1<Word>, private iTdcWordStage<Word> {
public:
    StreamDataPipeTdcEvents1(BufferPipeList& list, const StreamFormatParams<Word>& format,
                             std::shared_ptr<IBytesConsumer> bytes)
        : StreamDataPipe1<Word>(list, format),
          bytes_(std::move(bytes)),
          destination_(*bytes_),
          stage_placers_(word_stage_placers(format)) {}

    void put_dld_event(const DldEventRecord& event) override { this->builder_->build_dld(event, destination_); }
    void put_tdc_event(const TdcEventRecord& event) override { this->builder_->build_tdc(event, destination_); }
    void put_dld_events(const DldEventRecord* events, size_t count) override {
        pack_run(events, count, [this](const DldEventRecord* run, size_t n, Word* out) {
            return this->builder_->pack_dld(run, n, out);
        });
    }
    void put_tdc_events(const TdcEventRecord* events, size_t count) override {
        pack_run(events, count, [this](const TdcEventRecord* run, size_t n, Word* out) {
            return this->builder_->pack_tdc(run, n, out);
        });
    }
    void end_of_batch() override { destination_.end_of_batch(); }
    iTdcWordStage<uint32_t>* tdc_word_stage(WordWidth<uint32_t>) override { return stage_of<uint32_t>(); }
    iTdcWordStage<uint64_t>* tdc_word_stage(WordWidth<uint64_t>) override { return stage_of<uint64_t>(); }

    // Marks go out at once, behind the words before them.
    void new_buffer() override {
        this->pusher_->push_separator(destination_);
        destination_.pass_on();
    }
    void tick(bool) override {
        this->pusher_->push_millis(destination_);
        destination_.pass_on();
    }
    void put_statistics(const statistics_t* block) override {
        if (block) this->pusher_->push_statistics(*block, destination_);
    }
    void flim_line_end() override {
        this->pusher_->push_flim1(destination_);
        destination_.pass_on();
    }
    void flim_pixel_group() override {
        this->pusher_->push_flim2(destination_);
        destination_.pass_on();
    }
    void push_buffer() override { destination_.pass_on(); }

private:
    // Packs the run straight into the destination's stage, as much as fits
    // at a time.
    template <class Record, class Pack>
    void pack_run(const Record* events, size_t count, Pack&& pack) {
        while (count != 0) {
            const size_t n = std::min(count, destination_.room());
            destination_.staged_words(pack(events, n, destination_.staged()));
            events += n;
            count -= n;
        }
    }

    // The stage, offered for TDC words of the pipe's own width only.
    template <class Asked>
    iTdcWordStage<Asked>* stage_of() {
        if constexpr (std::is_same<Asked, Word>::value) {
            return stage_placers_ ? this : nullptr;
        } else {
            return nullptr;
        }
    }

    // iTdcWordStage
    const TdcPlacers<Word>& placers() const override { return *stage_placers_; }
    Word* words() override { return destination_.staged(); }
    size_t room() const override { return destination_.room(); }
    void staged(size_t count) override { destination_.packed_words(count); }

    std::shared_ptr<IBytesConsumer> bytes_;
    BytePipeDestination<Word> destination_;
    const std::optional<TdcPlacers<Word>> stage_placers_;
};

class iInterruptRequester {
public:
    virtual ~iInterruptRequester() = default;
    virtual void request() = 0;
};

// Stops the measurement as "buffer full".
class InterruptRequester final : public iInterruptRequester {
public:
    explicit InterruptRequester(device::iControlRunningIdle& stopper) : stopper_(stopper) {}
    void request() override { stopper_.stop(device::iControlRunningIdle::kStopBufferFull); }

private:
    device::iControlRunningIdle& stopper_;
};

class InterruptIgnore final : public iInterruptRequester {
public:
    void request() override {}
};

template <class Word>
class StreamDataPipeAllocateDeprecated1 final : public StreamDataPipe1<Word>,
                                                public iAllocateBufferDeprecated,
                                                private iStreamDestination<Word> {
public:
    StreamDataPipeAllocateDeprecated1(BufferPipeList& list, const StreamFormatParams<Word>& format,
                                      device::iControlRunningIdle& stopper, size_t size)
        : StreamDataPipe1<Word>(list, format),
          size_(size),
          reserve_(this->pusher_->reserved_bytes()),
          requester_(stopper),
          current_(&requester_) {
        if (size_ <= reserve_) throw error::SmallBuffer("StreamDataPipeAllocateDeprecated[86]: Buffer too small\n");
        // calloc, not new: a failure comes back as null under every
        // allocator (memory checkers abort on a failed new), and large
        // blocks arrive cleared without a pass over every byte.
        buffer_.reset(static_cast<uint8_t*>(std::calloc(size_, 1)));
        if (!buffer_) throw std::bad_alloc();
    }

    void new_buffer() override {
        used_.store(0);
        current_ = &requester_;
        this->pusher_->push_separator(*this);
    }
    void put_dld_event(const DldEventRecord& event) override {
        if (word_fits())
            this->builder_->build_dld(event, *this);
        else
            interrupt();
    }
    void put_tdc_event(const TdcEventRecord& event) override {
        if (word_fits())
            this->builder_->build_tdc(event, *this);
        else
            interrupt();
    }
    void tick(bool) override {
        if (word_fits())
            this->pusher_->push_millis(*this);
        else
            interrupt();
    }
    // The statistics may fill the room kept for them.
    void put_statistics(const statistics_t* block) override {
        if (!block) return;
        if (used_.load() <= size_ - reserve_) {
            std::lock_guard<std::mutex> lock(statistics_mutex_);
            this->pusher_->push_statistics(*block, *this);
        } else {
            interrupt();
        }
    }
    void flim_line_end() override {
        if (word_fits())
            this->pusher_->push_flim1(*this);
        else
            interrupt();
    }
    void flim_pixel_group() override {
        if (word_fits())
            this->pusher_->push_flim2(*this);
        else
            interrupt();
    }

    uint64_t events_count() override { return used_.load() / sizeof(Word); }
    int get_statistics(statistics_t* statistics) override {
        if (!statistics) return 0;
        std::lock_guard<std::mutex> lock(statistics_mutex_);
        this->pusher_->last_statistics(*statistics);
        return 0;
    }
    int pipe_id() override { return this->id(); }
    void* buffer_address() override { return buffer_.get(); }

private:
    bool word_fits() const { return used_.load() + sizeof(Word) + reserve_ <= size_; }

    // What did not fit is dropped; the first such drop of a measurement
    // stops it. A stop the control thread refuses (the measurement is just
    // ending) stays asked for, so the next drop asks again; the refusal
    // must not break off the data processing.
    void interrupt() {
        try {
            current_->request();
            current_ = &ignore_;
        } catch (const Exception& e) {
            log1().log_d1("%s\n", e.what());
        }
    }

    // Writes never pass the buffer's end, whatever the room tests said.
    void put_word(Word word) override { put_block(&word, sizeof word); }
    void put_marked_block(Word marker, const void* bytes, size_t length) override {
        if (used_.load() + sizeof marker + length > size_) return;
        put_word(marker);
        put_block(bytes, length);
    }
    void put_block(const void* bytes, size_t length) {
        const uint64_t used = used_.load();
        if (used + length > size_) return;
        std::memcpy(buffer_.get() + used, bytes, length);
        used_.store(used + length);
    }

    const size_t size_;
    const size_t reserve_;
    struct FreeBlock {
        void operator()(uint8_t* block) const { std::free(block); }
    };
    std::unique_ptr<uint8_t, FreeBlock> buffer_;
    // Written by the data-processing thread, read by clients.
    std::atomic<uint64_t> used_{0};
    std::mutex statistics_mutex_;
    InterruptRequester requester_;
    InterruptIgnore ignore_;
    iInterruptRequester* current_;
};

template <class Word>
int32_t open_events_pipe(BufferPipeList& list, const StreamFormatParams<Word>& format,
                         std::shared_ptr<IBytesConsumer> bytes) {
    auto pipe = std::make_shared<StreamDataPipeTdcEvents1<Word>>(list, format, std::move(bytes));
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

template <class Word>
std::shared_ptr<iAllocateBufferDeprecated> open_buffer_pipe(BufferPipeList& list,
                                                            const StreamFormatParams<Word>& format,
                                                            device::iControlRunningIdle& stopper, size_t size) {
    auto pipe = std::make_shared<StreamDataPipeAllocateDeprecated1<Word>>(list, format, stopper, size);
    list.insert_pipe(pipe);
    return pipe;
}

} // namespace

int32_t open_tdc_events_pipe(BufferPipeList& list, const StreamFormatParams<uint32_t>& format,
                             std::shared_ptr<IBytesConsumer> bytes) {
    return open_events_pipe(list, format, std::move(bytes));
}

int32_t open_tdc_events_pipe(BufferPipeList& list, const StreamFormatParams<uint64_t>& format,
                             std::shared_ptr<IBytesConsumer> bytes) {
    return open_events_pipe(list, format, std::move(bytes));
}

std::shared_ptr<iAllocateBufferDeprecated> open_stream_pipe_deprecated(BufferPipeList& list,
                                                                       const StreamFormatParams<uint32_t>& format,
                                                                       device::iControlRunningIdle& stopper,
                                                                       size_t size) {
    return open_buffer_pipe(list, format, stopper, size);
}

std::shared_ptr<iAllocateBufferDeprecated> open_stream_pipe_deprecated(BufferPipeList& list,
                                                                       const StreamFormatParams<uint64_t>& format,
                                                                       device::iControlRunningIdle& stopper,
                                                                       size_t size) {
    return open_buffer_pipe(list, format, stopper, size);
}

} // namespace udps
