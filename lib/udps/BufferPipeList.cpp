#include "udps/BufferPipeList.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "core/errors.h"
#include "udps/PipeCtor.h"
#include "udps/PipeTypeDispatcher.h"

namespace udps {

namespace {

// Event by event to every pipe, or the whole batch to one pipe after the
// other: the order each pipe sees is the same either way.
struct DeliverTdc {
    void operator()(iDataPipe& pipe, const TdcEventRecord& event) const { pipe.put_tdc_event(event); }
    void operator()(iDataPipe& pipe, const TdcEventRecord* events, size_t count) const {
        pipe.put_tdc_events(events, count);
    }
};

struct DeliverDld {
    void operator()(iDataPipe& pipe, const DldEventRecord& event) const { pipe.put_dld_event(event); }
    void operator()(iDataPipe& pipe, const DldEventRecord* events, size_t count) const {
        pipe.put_dld_events(events, count);
    }
};

// Weighted events reach the pipes with the low 32 bits of their time.
struct DeliverWeighted {
    void operator()(iDataPipe& pipe, const WeightedEventRecord& event) const {
        pipe.put_weighted_event(event.dif1, event.dif2, static_cast<uint32_t>(event.sum), event.weight);
    }
    void operator()(iDataPipe& pipe, const WeightedEventRecord* events, size_t count) const {
        for (size_t i = 0; i < count; ++i) (*this)(pipe, events[i]);
    }
};

constexpr DeliverTdc deliver_tdc;
constexpr DeliverDld deliver_dld;
constexpr DeliverWeighted deliver_weighted;

// The list whose data this thread is delivering to its pipes, if any.
thread_local const BufferPipeList* t_delivering = nullptr;

constexpr int32_t kBusy = -11;

// Single events are copied field by field: their makers have just written
// them so, and a copy in wider pieces would wait until those writes have
// reached the cache.
void copy_fields(const DldEventRecord& from, DldEventRecord& to) {
    to.subdevice = from.subdevice;
    to.channel = from.channel;
    to.start_counter = from.start_counter;
    to.time_tag = from.time_tag;
    to.dif1 = from.dif1;
    to.dif2 = from.dif2;
    to.sum = from.sum;
    to.master_rst_counter = from.master_rst_counter;
    to.adc = from.adc;
    to.signal_bit = from.signal_bit;
}

void copy_fields(const TdcEventRecord& from, TdcEventRecord& to) {
    to.subdevice = from.subdevice;
    to.channel = from.channel;
    to.start_counter = from.start_counter;
    to.time_tag = from.time_tag;
    to.time_data = from.time_data;
    to.master_rst_counter = from.master_rst_counter;
}

[[noreturn]] void refuse_while_delivering() {
    throw error::NotReady("BufferPipeList[40]: pipes cannot be opened or closed from inside a delivery");
}

} // namespace

// Marks the current thread as delivering data of one list for as long as it
// holds that list's lock; a delivery of another list nested in a callback
// restores the mark when it ends.
class BufferPipeList::DeliveryScope {
public:
    explicit DeliveryScope(const BufferPipeList& list) : previous_(t_delivering) { t_delivering = &list; }
    ~DeliveryScope() { t_delivering = previous_; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    const BufferPipeList* previous_;
};

bool BufferPipeList::delivering_here() const { return t_delivering == this; }

BufferPipeList::BufferPipeList() : pool_(std::make_shared<PipeIdPool>()) {}

BufferPipeList::~BufferPipeList() {
    {
        std::lock_guard<std::mutex> list_lock(list_mutex_);
        active_.clear();
    }
    // Each pipe gives its id back to the shared pool as it goes.
    used_mem_pipes_.clear();
    retired_.clear();
    pipes_.clear();
}

int32_t BufferPipeList::open_pipe(int32_t type, void* params) {
    if (delivering_here()) return kBusy;
    std::lock_guard<std::mutex> creation_lock(creation_mutex_);
    try {
        int32_t result = -10;
        const auto pipe_type = make_pipe_type(type);
        PipeCtor ctor(params, result, *this);
        pipe_type->accept(ctor);
        return result;
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

std::shared_ptr<cal::CalIntensProvider> BufferPipeList::intensity_calibration() {
    std::lock_guard<std::mutex> lock(calibration_mutex_);
    if (!calibration_) calibration_ = std::make_shared<cal::CalIntensProvider>("cal_i.tif");
    return calibration_;
}

int32_t BufferPipeList::open_legacy_histo_pipe_together(const LegacyHistoParams& params) {
    if (delivering_here()) refuse_while_delivering();
    std::lock_guard<std::mutex> creation_lock(creation_mutex_);
    try {
        return PipeCtor::legacy_histo_together(*this, params);
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

int32_t BufferPipeList::open_legacy_histo_pipe(const LegacyHistoParamsExt& params) {
    if (delivering_here()) refuse_while_delivering();
    std::lock_guard<std::mutex> creation_lock(creation_mutex_);
    try {
        return PipeCtor::legacy_histo(*this, params);
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

int32_t BufferPipeList::read_pipe(int32_t id, void** buffer, int32_t timeout_ms) {
    if (lost_.load()) return -90;
    // The registry lock may be held by a closer waiting for the list lock
    // this thread holds; and the buffer waited for would come from this very
    // thread.
    if (delivering_here()) return kBusy;
    std::shared_ptr<iDataPipe> pipe;
    {
        std::lock_guard<std::mutex> registry_lock(registry_mutex_);
        if (reads_aborted_.load()) return -10;
        const auto it = pipes_.find(id);
        if (it == pipes_.end()) return -10;
        pipe = it->second;
    }
    const int32_t result = pipe->read(buffer, timeout_ms);
    if (lost_.load()) return -90;
    return reads_aborted_.load() ? -10 : result;
}

void BufferPipeList::abort_reads() {
    // Set under the registry lock: a read either sees the flag or holds its
    // pipe before the pipes below are closed, which wakes it.
    std::lock_guard<std::mutex> registry_lock(registry_mutex_);
    if (reads_aborted_.exchange(true)) return;
    // Closing alone: a hand-over from this client thread would give a
    // callback pipe's client an end of measurement that never happened, or
    // a second one. Nor does it wait for the list lock, which a slow client
    // callback may hold while readers wait to be woken.
    for (const auto& entry : pipes_) entry.second->close();
}

int32_t BufferPipeList::close_pipe(int32_t id) {
    if (delivering_here()) return kBusy;
    std::shared_ptr<iDataPipe> closed;
    std::lock_guard<std::mutex> registry_lock(registry_mutex_);
    const auto it = pipes_.find(id);
    if (it != pipes_.end()) {
        closed = std::move(it->second);
        pipes_.erase(it);
        rebuild_active_pipes();
        // A reader waiting in the pipe wakes with -10 and lets go of it.
        closed->close();
        return 0; // `closed` goes after the locks, destroying the pipe unless a reader holds it
    }
    std::lock_guard<std::mutex> used_mem_lock(used_mem_mutex_);
    used_mem_pipes_.erase(id);
    return 0;
}

void BufferPipeList::insert_pipe(std::shared_ptr<iDataPipe> pipe) {
    if (delivering_here()) refuse_while_delivering();
    std::lock_guard<std::mutex> registry_lock(registry_mutex_);
    const int32_t id = pipe->id();
    pipes_[id] = std::move(pipe);
    rebuild_active_pipes();
}

int32_t BufferPipeList::add_used_mem_callbacks(const zk_pipe_used_mem_callbacks_params_t& params) {
    if (delivering_here()) refuse_while_delivering();
    std::lock_guard<std::mutex> registry_lock(registry_mutex_);
    std::lock_guard<std::mutex> used_mem_lock(used_mem_mutex_);
    // Such an id never returns to the pool: a later pipe never shares it.
    const int32_t id = pool_->take_pipe_id();
    used_mem_pipes_[id] = params;
    return id;
}

size_t BufferPipeList::active_pipe_count() {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    return active_.size();
}

void BufferPipeList::rebuild_active_pipes() {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    active_.clear();
    active_.reserve(pipes_.size());
    bool calls_client = false;
    size_t taking = 0;
    for (const auto& entry : pipes_) {
        active_.push_back(entry.second.get());
        if (entry.second->calls_client_on_events()) calls_client = true;
        if (entry.second->takes_events()) ++taking;
    }
    // The client can only find another pipe behind its events if another
    // pipe takes them.
    events_one_by_one_ = calls_client && taking > 1;
    tdc_events_taken_.store(active_pipe_takes_tdc_events(), std::memory_order_relaxed);
}

bool BufferPipeList::active_pipe_takes_tdc_events() const {
    return std::any_of(active_.begin(), active_.end(),
                       [](const iDataPipe* pipe) { return pipe->takes_tdc_events(); });
}

template <class Operation>
void BufferPipeList::broadcast(Operation&& operation) {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    const DeliveryScope delivering(*this);
    for (iDataPipe* pipe : active_) operation(*pipe);
}

template <class Record, class Deliver>
void BufferPipeList::deliver_records(const Record* records, size_t count, Deliver&& deliver) {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    const DeliveryScope delivering(*this);
    deliver_locked(records, count, deliver);
}

template <class Record, class Deliver>
void BufferPipeList::deliver_locked(const Record* records, size_t count, Deliver&& deliver) {
    // A pipe never sees another pipe's output, so one after the other gives
    // each the same events in the same order, one virtual call per pipe and
    // batch instead of per pipe and event. Client code could see the other
    // pipes between two events: then the events go one by one.
    if (!events_one_by_one_) {
        for (iDataPipe* pipe : active_) deliver(*pipe, records, count);
    } else {
        for (size_t i = 0; i < count; ++i)
            for (iDataPipe* pipe : active_) deliver(*pipe, records[i]);
    }
    for (iDataPipe* pipe : active_) pipe->end_of_batch();
}

template <class Record, class Deliver>
void BufferPipeList::flush_batch(Batch<Record>& batch, Deliver&& deliver) {
    if (batch.count == 0) return;
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    const DeliveryScope delivering(*this);
    flush_batch_locked(batch, deliver);
}

template <class Record, class Deliver>
void BufferPipeList::flush_batch_locked(Batch<Record>& batch, Deliver&& deliver) {
    if (batch.count == 0) return;
    deliver_locked(batch.records.data(), batch.count, deliver);
    batch.count = 0;
}

void BufferPipeList::flush_locked() {
    flush_batch_locked(tdc_batch_, deliver_tdc);
    flush_batch_locked(dld_batch_, deliver_dld);
    flush_batch_locked(weighted_batch_, deliver_weighted);
}

template <class Offer>
auto BufferPipeList::only_event_pipe_stage(Offer offer) const -> decltype(offer(std::declval<iDataPipe&>())) {
    decltype(offer(std::declval<iDataPipe&>())) stage = nullptr;
    for (iDataPipe* pipe : active_) {
        if (!pipe->takes_events()) continue;
        if (stage != nullptr) return nullptr;
        stage = offer(*pipe);
        if (stage == nullptr) return nullptr;
    }
    return stage;
}

template <class Word>
bool BufferPipeList::pack_words(iTdcWordPacker<Word>& packer) {
    // Outside a measurement the events go the single road and are dropped.
    if (!measuring_) return false;
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    iTdcWordStage<Word>* stage =
        only_event_pipe_stage([](iDataPipe& pipe) { return pipe.tdc_word_stage(WordWidth<Word>{}); });
    if (stage == nullptr) return false;
    const DeliveryScope delivering(*this);
    flush_locked();
    packer.pack(*stage);
    return true;
}

bool BufferPipeList::pack_tdc_words(iTdcWordPacker<uint32_t>& packer) { return pack_words(packer); }

bool BufferPipeList::pack_tdc_words(iTdcWordPacker<uint64_t>& packer) { return pack_words(packer); }

bool BufferPipeList::bin_dld_positions(iDldPositionBinner& binner) {
    if (!measuring_) return false;
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    iDldPositionStage* stage = only_event_pipe_stage([](iDataPipe& pipe) { return pipe.dld_position_stage(); });
    if (stage == nullptr) return false;
    // A flush hands the delay-line batch over before the weighted one: with
    // weighted events waiting, events binned now would reach the image
    // after them instead of before (the adds of real cells would round
    // differently).
    if (weighted_batch_.count != 0) return false;
    const DeliveryScope delivering(*this);
    flush_locked();
    binner.bin(*stage);
    return true;
}

template <class Record, class Deliver>
void BufferPipeList::add_run(Batch<Record>& batch, const Record* records, size_t count, Deliver&& deliver) {
    while (count != 0) {
        // A whole batch's worth behind an empty batch goes out as it is,
        // without the copy: the pipes see the same batch either way.
        if (batch.count == 0 && count >= kBatchSize) {
            deliver_records(records, kBatchSize, deliver);
            records += kBatchSize;
            count -= kBatchSize;
            continue;
        }
        const size_t taken = std::min(count, kBatchSize - batch.count);
        std::copy(records, records + taken, batch.records.begin() + static_cast<std::ptrdiff_t>(batch.count));
        batch.count += taken;
        records += taken;
        count -= taken;
        if (batch.count == kBatchSize) flush_batch(batch, deliver);
    }
}

void BufferPipeList::flush() {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    const DeliveryScope delivering(*this);
    flush_locked();
}

void BufferPipeList::device_lost() {
    // The FPGA reader thread: the event batches belong to the
    // data-processing thread, which may be filling them right now.
    end_delivery(false);
}

void BufferPipeList::connection_lost() { end_delivery(true); }

void BufferPipeList::end_delivery(bool flush_batches) {
    // Repeated reports change nothing after the first.
    if (lost_.exchange(true)) return;
    std::lock_guard<std::mutex> registry_lock(registry_mutex_);
    // One hold of the list lock from the flush to the emptied array: a
    // delivery of the data-processing thread comes before it or reaches no
    // pipe, never a pipe after its last hand-over.
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    const DeliveryScope delivering(*this);
    if (flush_batches) flush_locked();
    // Every pipe hands over what it holds, so a waiting reader wakes up. A
    // pipe whose buffer was already handed over has nothing to queue, so its
    // reader is woken by closing it; the reads report the loss anyway.
    for (iDataPipe* pipe : active_) {
        pipe->push_buffer();
        pipe->close();
    }
    retired_.swap(pipes_);
    active_.clear();
}

void BufferPipeList::forward_reserved_a(uint64_t a, uint32_t b) {
    broadcast([&](iDataPipe& pipe) { pipe.reserved_a(a, b); });
}

void BufferPipeList::forward_reserved_b(uint64_t a, uint32_t b) {
    broadcast([&](iDataPipe& pipe) { pipe.reserved_b(a, b); });
}

void BufferPipeList::put_statistics(const statistics_t* block) {
    open_measurement();
    flush();
    broadcast([&](iDataPipe& pipe) { pipe.put_statistics(block); });
}

void BufferPipeList::end_of_measurement() {
    open_measurement();
    flush();
    measuring_ = false;
    broadcast([](iDataPipe& pipe) { pipe.push_buffer(); });
}

void BufferPipeList::put_weighted_event(const WeightedEventRecord& event) {
    if (!measuring_) return;
    weighted_batch_.records[weighted_batch_.count++] = event;
    if (weighted_batch_.count == kBatchSize) flush_batch(weighted_batch_, deliver_weighted);
}

void BufferPipeList::set_pixel(uint32_t x, uint32_t y, uint32_t value) {
    flush();
    broadcast([&](iDataPipe& pipe) { pipe.set_pixel(x, y, value); });
}

void BufferPipeList::scale_pixel(uint32_t x, uint32_t y, double factor) {
    flush();
    broadcast([&](iDataPipe& pipe) { pipe.scale_pixel(x, y, factor); });
}

void BufferPipeList::start_of_measurement() {
    measuring_ = true;
    broadcast([](iDataPipe& pipe) { pipe.new_buffer(); });
}

void BufferPipeList::open_measurement() {
    // An end the processing took for a measurement whose start the stream
    // never brought: the pipes see it begin, empty, so that every end they
    // get follows its start.
    if (!measuring_) start_of_measurement();
}

void BufferPipeList::put_time_weight(uint32_t t, uint32_t weight) {
    broadcast([&](iDataPipe& pipe) { pipe.put_time_weight(t, weight); });
}

void BufferPipeList::tick(bool hand_over) {
    flush();
    broadcast([&](iDataPipe& pipe) { pipe.tick(hand_over); });
}

void BufferPipeList::set_time_stamp(uint64_t stamp) {
    broadcast([&](iDataPipe& pipe) { pipe.set_time_stamp(stamp); });
}

void BufferPipeList::put_dld_event(const DldEventRecord& event) {
    if (!measuring_) return;
    copy_fields(event, dld_batch_.records[dld_batch_.count++]);
    if (dld_batch_.count == kBatchSize) flush_batch(dld_batch_, deliver_dld);
}

void BufferPipeList::put_tdc_event(const TdcEventRecord& event) {
    if (!measuring_) return;
    copy_fields(event, tdc_batch_.records[tdc_batch_.count++]);
    if (tdc_batch_.count == kBatchSize) flush_batch(tdc_batch_, deliver_tdc);
}

void BufferPipeList::put_dld_events(const DldEventRecord* events, size_t count) {
    if (!measuring_) return;
    add_run(dld_batch_, events, count, deliver_dld);
}

void BufferPipeList::put_tdc_events(const TdcEventRecord* events, size_t count) {
    if (!measuring_) return;
    add_run(tdc_batch_, events, count, deliver_tdc);
}

void BufferPipeList::flim_line_end() {
    flush();
    broadcast([](iDataPipe& pipe) { pipe.flim_line_end(); });
}

void BufferPipeList::flim_pixel_group() {
    flush();
    broadcast([](iDataPipe& pipe) { pipe.flim_pixel_group(); });
}

void BufferPipeList::put_camera_frame(std::shared_ptr<CameraFrame> frame) {
    broadcast([&](iDataPipe& pipe) { pipe.put_camera_frame(frame); });
    frame.reset();
}

void BufferPipeList::put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t shift) {
    broadcast([&](iDataPipe& pipe) { pipe.put_camera_blobs(blobs, shift); });
    blobs.reset();
}

void BufferPipeList::used_mem(uint32_t value) {
    std::lock_guard<std::mutex> used_mem_lock(used_mem_mutex_);
    const DeliveryScope delivering(*this);
    for (const auto& entry : used_mem_pipes_)
        if (entry.second.used_mem) entry.second.used_mem(entry.second.priv, value);
}

} // namespace udps
