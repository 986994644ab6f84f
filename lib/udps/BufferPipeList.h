#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "udps/cal/CalIntensProvider.h"
#include "udps/EventRecords.h"
#include "udps/LegacyHistoParams.h"
#include "udps/PipeIdPool.h"
#include "udps/iDataPipe.h"
#include "udps/iProcessorDataOutput.h"
#include "zkTDC1.h"

namespace udps {

// The user data pipes of one device. Client threads open, read and close
// pipes; the device's data-processing thread hands every result to all open
// pipes, single events in batches of 128 per kind so that the pipes are
// reached under one lock for many events; a lost connection ends delivery
// for good. Events count only between the start and the end of a
// measurement: what the processing decodes outside one reaches no pipe; and
// a measurement's statistics or end always follow its start.
//
// Locks: the registry lock guards the pipe maps (creation, close, lookup
// for a read); the list lock guards the active-pipe array and is held for
// every delivery, so a pipe never sees two deliveries at once; the
// used-memory lock guards the used-memory callbacks. Order: registry before
// list, registry before used-memory. A read waits inside its pipe without
// any of them, holding its own reference to the pipe.
class BufferPipeList final : public iProcessorDataOutput {
public:
    static constexpr size_t kBatchSize = 128;

    BufferPipeList();
    ~BufferPipeList() override;
    BufferPipeList(const BufferPipeList&) = delete;
    BufferPipeList& operator=(const BufferPipeList&) = delete;

    // Creates the pipe of a zk_pipe_open2 type from its parameter record and
    // returns its id (0 or more); -4 when memory runs out; other refusals are
    // raised (-9000 unknown or not available type, -7 depth or record, ...).
    // Creations are serialised.
    int32_t open_pipe(int32_t type, void* params);
    // The pipe's read result; -10 for an unknown id, -90 once the connection
    // is lost (also for a read that was waiting when it was lost), -10 once
    // the reads are aborted.
    int32_t read_pipe(int32_t id, void** buffer, int32_t timeout_ms);
    // The device is being closed: a waiting reader wakes up and every read,
    // now and later, returns -10. No pipe hands anything over: no
    // measurement has ended, and what a pipe still holds goes with it.
    void abort_reads();
    // Removes the pipe (a used-memory pipe too) and returns 0; an unknown id
    // changes nothing.
    int32_t close_pipe(int32_t id);

    // True on the thread that is delivering data of this list to its pipes,
    // that is inside a pipe's data operation or a client callback it makes.
    // Opening, closing or reading a pipe of the list would then wait for the
    // list's own lock: open_pipe, close_pipe and read_pipe answer -11 there,
    // insert_pipe and the old interface's opens raise error::NotReady.
    bool delivering_here() const;

    // Histogram pipes of the old interface: all channels in one histogram,
    // or one histogram per channel of the mask.
    int32_t open_legacy_histo_pipe_together(const LegacyHistoParams& params);
    int32_t open_legacy_histo_pipe(const LegacyHistoParamsExt& params);

    // For the creation functions of the pipe classes: the pool every pipe
    // takes its id from (and gives it back to when destroyed), and the
    // insertion that makes a new pipe receive data.
    std::shared_ptr<PipeIdPool> pipe_id_pool() const { return pool_; }
    void insert_pipe(std::shared_ptr<iDataPipe> pipe);
    // The intensity calibration "cal_i.tif" of the image pipes, created on
    // first use and kept for the list's life (a file that appears later is
    // not seen).
    std::shared_ptr<cal::CalIntensProvider> intensity_calibration();
    // Pipe type 100: the client's used-memory callback record, copied.
    int32_t add_used_mem_callbacks(const zk_pipe_used_mem_callbacks_params_t& params);

    bool lost() const { return lost_.load(); }
    // Number of pipes that receive data.
    size_t active_pipe_count();

    // iProcessorDataOutput
    void device_lost() override;
    void connection_lost() override;
    void forward_reserved_a(uint64_t a, uint32_t b) override;
    void forward_reserved_b(uint64_t a, uint32_t b) override;
    void put_statistics(const statistics_t* block) override;
    void end_of_measurement() override;
    void put_weighted_event(const WeightedEventRecord& event) override;
    void set_pixel(uint32_t x, uint32_t y, uint32_t value) override;
    void scale_pixel(uint32_t x, uint32_t y, double factor) override;
    void start_of_measurement() override;
    void put_time_weight(uint32_t t, uint32_t weight) override;
    void tick(bool hand_over) override;
    void set_time_stamp(uint64_t stamp) override;
    void put_dld_event(const DldEventRecord& event) override;
    void put_tdc_event(const TdcEventRecord& event) override;
    void put_dld_events(const DldEventRecord* events, size_t count) override;
    void put_tdc_events(const TdcEventRecord* events, size_t count) override;
    bool pack_tdc_words(iTdcWordPacker<uint32_t>& packer) override;
    bool pack_tdc_words(iTdcWordPacker<uint64_t>& packer) override;
    bool takes_tdc_events() const override { return tdc_events_taken_.load(std::memory_order_relaxed); }
    bool bin_dld_positions(iDldPositionBinner& binner) override;
    void flim_line_end() override;
    void flim_pixel_group() override;
    void put_camera_frame(std::shared_ptr<CameraFrame> frame) override;
    void put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t shift) override;
    void used_mem(uint32_t value) override;

    class PipeCtor;

private:
    template <class Record>
    struct Batch {
        std::array<Record, kBatchSize> records;
        size_t count = 0;
    };

    class DeliveryScope;

    // Calls `operation` on every active pipe under the list lock.
    template <class Operation>
    void broadcast(Operation&& operation);
    // Delivers the waiting TDC, then DLD, then weighted events.
    void flush();
    // Before a measurement's statistics and end: starts one when none runs.
    void open_measurement();
    template <class Record, class Deliver>
    void flush_batch(Batch<Record>& batch, Deliver&& deliver);
    // Hands records to the active pipes (each pipe the whole batch in one
    // call, unless events_one_by_one_) and closes the batch.
    template <class Record, class Deliver>
    void deliver_records(const Record* records, size_t count, Deliver&& deliver);
    // The same with the list lock held by the caller.
    template <class Record, class Deliver>
    void deliver_locked(const Record* records, size_t count, Deliver&& deliver);
    // flush() and flush_batch with the list lock held by the caller.
    void flush_locked();
    template <class Record, class Deliver>
    void flush_batch_locked(Batch<Record>& batch, Deliver&& deliver);
    // Copies a run into the batch, flushing each time it fills.
    template <class Record, class Deliver>
    void add_run(Batch<Record>& batch, const Record* records, size_t count, Deliver&& deliver);
    // The stage `offer` finds on the one active pipe that takes events, or
    // null when no pipe or more than one takes events or that pipe offers
    // none; the caller holds the list lock.
    template <class Offer>
    auto only_event_pipe_stage(Offer offer) const -> decltype(offer(std::declval<iDataPipe&>()));
    // Both widths of pack_tdc_words.
    template <class Word>
    bool pack_words(iTdcWordPacker<Word>& packer);
    // Takes a snapshot of the main map into the active array; the caller
    // holds the registry lock.
    void rebuild_active_pipes();
    // Whether an active pipe takes TDC events; the caller holds the list
    // lock.
    bool active_pipe_takes_tdc_events() const;
    // The first report of a lost connection ends delivery for good; with
    // `flush_batches` (only on the data-processing thread, which fills
    // them) the batched events go out before the last hand-over.
    void end_delivery(bool flush_batches);

    std::shared_ptr<PipeIdPool> pool_;
    std::mutex creation_mutex_;
    std::mutex registry_mutex_;
    std::mutex list_mutex_;
    std::mutex used_mem_mutex_;
    std::mutex calibration_mutex_;
    std::shared_ptr<cal::CalIntensProvider> calibration_;
    std::unordered_map<int32_t, std::shared_ptr<iDataPipe>> pipes_;
    // The pipes of a lost device: kept with their buffers, never reached.
    std::unordered_map<int32_t, std::shared_ptr<iDataPipe>> retired_;
    std::unordered_map<int32_t, zk_pipe_used_mem_callbacks_params_t> used_mem_pipes_;
    std::vector<iDataPipe*> active_;
    // An active pipe calls client code while it takes events and another
    // pipe takes them too: events then go to the pipes one by one. Changed
    // with active_.
    bool events_one_by_one_ = false;
    // Some active pipe takes TDC events. Changed with active_; read by the
    // data-processing thread without the lock, once per block.
    std::atomic<bool> tdc_events_taken_{false};
    // Between start_of_measurement and end_of_measurement: events outside
    // a measurement belong to none and reach no pipe. Data-processing
    // thread only.
    bool measuring_ = false;
    // Filled and flushed by the data-processing thread only.
    Batch<DldEventRecord> dld_batch_;
    Batch<TdcEventRecord> tdc_batch_;
    Batch<WeightedEventRecord> weighted_batch_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> reads_aborted_{false};
};

} // namespace udps
