/*
 * Collects events into one array per chosen field and passes the arrays to a client callback in
 * blocks. Single events and runs both end up in gather_run, which cuts the input where a block
 * fills, lets gather copy the fields and calls deliver. Starts and ticks are noted as positions in
 * the event stream, counted from the pipe's creation and not from the block, so delivered_ and
 * gathered_ together give the next event's index. The client gets pointers into the pipe's own
 * arrays, which are emptied when the callback returns.
 */
#include "udps/DataPipeCallback2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "udps/BufferPipeList.h"
#include "udps/PipeIdPool.h"

namespace udps {

namespace {

// The fields a pipe gathers, resolved once from the selection bits and the
// event kind: a TDC pipe never gathers dif1, dif2, adc or the signal bit.
struct FieldSelection {
    bool subdevice, channel, start_counter, time_tag, dif1, dif2, sum, master_rst_counter, adc, signal_bit;

    FieldSelection(uint32_t bits, bool dld)
        : subdevice(bits & ZK_BUFFERED_SUBDEVICE),
          channel(bits & ZK_BUFFERED_CHANNEL),
          start_counter(bits & ZK_BUFFERED_START_COUNTER),
          time_tag(bits & ZK_BUFFERED_TIME_TAG),
          dif1(dld && (bits & ZK_BUFFERED_DIF1)),
          dif2(dld && (bits & ZK_BUFFERED_DIF2)),
          sum(bits & ZK_BUFFERED_SUM),
          master_rst_counter(bits & ZK_BUFFERED_MASTER_RST_COUNTER),
          adc(dld && (bits & ZK_BUFFERED_ADC)),
          signal_bit(dld && (bits & ZK_BUFFERED_SIGNAL_BIT)) {}
};

// One growable array per field; storage stays allocated between deliveries.
struct FieldColumns {
    // Between pieces every selected column holds exactly gathered_ values, so one index addresses
    // the same event in all of them; unselected columns stay empty.
    std::vector<uint32_t> subdevice, channel, time_tag, dif1, dif2, master_rst_counter, adc;
    std::vector<uint64_t> start_counter, sum;
    std::vector<uint16_t> signal_bit;

    void reserve(const FieldSelection& s, size_t n) {
        if (s.subdevice) subdevice.reserve(n);
        if (s.channel) channel.reserve(n);
        if (s.start_counter) start_counter.reserve(n);
        if (s.time_tag) time_tag.reserve(n);
        if (s.dif1) dif1.reserve(n);
        if (s.dif2) dif2.reserve(n);
        if (s.sum) sum.reserve(n);
        if (s.master_rst_counter) master_rst_counter.reserve(n);
        if (s.adc) adc.reserve(n);
        if (s.signal_bit) signal_bit.reserve(n);
    }

    void clear() {
        subdevice.clear();
        channel.clear();
        start_counter.clear();
        time_tag.clear();
        dif1.clear();
        dif2.clear();
        sum.clear();
        master_rst_counter.clear();
        adc.clear();
        signal_bit.clear();
    }
};

// Gathers chosen fields of one kind of events column by column and hands
// the columns to the client's `data` callback every `max_buffered_data_len`
// events, or at the end of a measurement when `end_of_measures` says so.
// Measurement starts and ticks are recorded as event indices.
class DataPipeCallback2 final : public iDataPipe {
public:
    // A max_buffered_data_len of 0 is raised to 1, which delivers each event by itself; with a
    // limit of 0, gather_run would take empty pieces and never finish.
    DataPipeCallback2(std::shared_ptr<PipeIdPool> pool, const zk_pipe_buffered_data_callbacks_params_t& params)
        : params_(params),
          selection_(params.data_field_selection, params.dld_events != 0),
          limit_(std::max<uint64_t>(params.max_buffered_data_len, 1)),
          pool_(std::move(pool)) {
        columns_.reserve(selection_, limit_);
        // Room for one tick per 1024 events is only a starting size: a length of 10000 reserves 9
        // entries, and the vector grows when more ticks arrive.
        tick_indexes_.reserve(params.max_buffered_data_len / 1024);
        // Taken last: if a reserve above throws, the destructor does not run and an id taken
        // earlier would not be given back.
        id_ = pool_->take_pipe_id();
    }
    ~DataPipeCallback2() override { pool_->release_pipe_id(id_); }

    // Records the index the next event will get: with 1000 events delivered and 24 gathered, the
    // start is noted as 1024.
    void new_buffer() override { start_indexes_.push_back(delivered_ + gathered_); }
    void tick(bool) override { tick_indexes_.push_back(delivered_ + gathered_); }
    // Without an end_of_measures callback, or when it returns zero, the gathered events stay and
    // the next measurement is appended behind them; its start index marks the border. A delivery
    // from here can carry no events at all, only start and tick indices.
    void push_buffer() override {
        if (params_.end_of_measures && params_.end_of_measures(params_.priv)) deliver();
    }

    void put_dld_event(const DldEventRecord& event) override { put_dld_events(&event, 1); }
    void put_tdc_event(const TdcEventRecord& event) override { put_tdc_events(&event, 1); }

    // A run goes in pieces that end where a delivery falls, each piece
    // column by column: the same arrays as event by event, in one pass per
    // field.
    void put_dld_events(const DldEventRecord* events, size_t count) override {
        // The pipe serves one event kind, fixed by dld_events; the other kind is ignored.
        if (params_.dld_events == 0) return;
        gather_run(events, count);
    }
    void put_tdc_events(const TdcEventRecord* events, size_t count) override {
        if (params_.dld_events != 0) return;
        gather_run(events, count);
    }

    bool calls_client_on_events() const override { return true; }
    int32_t id() const override { return id_; }
    // Nothing to read: everything goes through the callback.
    int32_t read(void**, int32_t) override { return -9000; }

private:
    // With a limit of 1000 and 900 events gathered, a run of 250 splits into 100, a delivery, and
    // 150 that stay gathered.
    template <class Record>
    void gather_run(const Record* events, size_t count) {
        while (count != 0) {
            // gathered_ stays below limit_ between calls: each piece ends at
            // the latest where a delivery is due.
            const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, limit_ - gathered_));
            gather(events, taken);
            gathered_ += taken;
            events += taken;
            count -= taken;
            if (gathered_ >= limit_) deliver();
        }
    }

    // The record type picks the overload. The selection is tested once per field and piece, not
    // per event, and each lambda fixes the conversion to the column's type.
    void gather(const DldEventRecord* e, size_t n) {
        const FieldSelection& s = selection_;
        if (s.subdevice) append(columns_.subdevice, e, n, [](const DldEventRecord& r) { return r.subdevice; });
        if (s.channel) append(columns_.channel, e, n, [](const DldEventRecord& r) { return r.channel; });
        if (s.start_counter)
            append(columns_.start_counter, e, n, [](const DldEventRecord& r) { return r.start_counter; });
        if (s.time_tag)
            append(columns_.time_tag, e, n,
                   [](const DldEventRecord& r) { return static_cast<uint32_t>(r.time_tag); });
        if (s.dif1) append(columns_.dif1, e, n, [](const DldEventRecord& r) { return r.dif1; });
        if (s.dif2) append(columns_.dif2, e, n, [](const DldEventRecord& r) { return r.dif2; });
        if (s.sum) append(columns_.sum, e, n, [](const DldEventRecord& r) { return static_cast<uint64_t>(r.sum); });
        if (s.master_rst_counter)
            append(columns_.master_rst_counter, e, n, [](const DldEventRecord& r) { return r.master_rst_counter; });
        if (s.adc) append(columns_.adc, e, n, [](const DldEventRecord& r) { return r.adc; });
        if (s.signal_bit) append(columns_.signal_bit, e, n, [](const DldEventRecord& r) { return r.signal_bit; });
    }

    // A TDC event has no dif1, dif2, adc or signal bit: the selection never
    // names them for a TDC pipe.
    void gather(const TdcEventRecord* e, size_t n) {
        const FieldSelection& s = selection_;
        if (s.subdevice) append(columns_.subdevice, e, n, [](const TdcEventRecord& r) { return r.subdevice; });
        if (s.channel) append(columns_.channel, e, n, [](const TdcEventRecord& r) { return r.channel; });
        if (s.start_counter)
            append(columns_.start_counter, e, n, [](const TdcEventRecord& r) { return r.start_counter; });
        if (s.time_tag)
            append(columns_.time_tag, e, n,
                   [](const TdcEventRecord& r) { return static_cast<uint32_t>(r.time_tag); });
        // The sum column carries time_data for TDC events, so its meaning depends on the kind of
        // pipe the client opened.
        if (s.sum) append(columns_.sum, e, n, [](const TdcEventRecord& r) { return r.time_data; });
        if (s.master_rst_counter)
            append(columns_.master_rst_counter, e, n,
                   [](const TdcEventRecord& r) { return static_cast<uint32_t>(r.master_rst_counter); });
    }

    // Grows the column by n (within the storage reserved for limit_ values)
    // and writes the field of each event.
    template <class T, class Record, class Field>
    static void append(std::vector<T>& column, const Record* events, size_t n, Field field) {
        const size_t at = column.size();
        column.resize(at + n);
        T* out = column.data() + at;
        for (size_t i = 0; i < n; ++i) out[i] = field(events[i]);
    }

    // An unselected field reaches the client as null rather than as whatever data() gives for an
    // empty vector.
    template <class T>
    static const T* column(bool selected, const std::vector<T>& values) {
        return selected ? values.data() : nullptr;
    }

    void deliver() {
        zk_buffered_data data{};
        // Index of the first event in the arrays: subtracting it from a start or tick index gives
        // the position inside this block. A result equal to data_len means the mark came after the
        // block's last event.
        data.event_index = delivered_;
        data.som_indexes = start_indexes_.data();
        data.som_indexes_count = static_cast<uint32_t>(start_indexes_.size());
        data.ms_indexes = tick_indexes_.data();
        data.ms_indexes_count = static_cast<uint32_t>(tick_indexes_.size());
        const FieldSelection& s = selection_;
        data.subdevice = column(s.subdevice, columns_.subdevice);
        data.channel = column(s.channel, columns_.channel);
        data.start_counter = column(s.start_counter, columns_.start_counter);
        data.time_tag = column(s.time_tag, columns_.time_tag);
        data.dif1 = column(s.dif1, columns_.dif1);
        data.dif2 = column(s.dif2, columns_.dif2);
        data.sum = column(s.sum, columns_.sum);
        data.master_rst_counter = column(s.master_rst_counter, columns_.master_rst_counter);
        data.adc = column(s.adc, columns_.adc);
        data.signal_bit = column(s.signal_bit, columns_.signal_bit);
        data.data_len = static_cast<uint32_t>(gathered_);
        // Called without a null test because open_buffered_data_callbacks_pipe refuses a record
        // without it. The arrays are reused afterwards, so the client has to copy what it wants to
        // keep before returning.
        params_.data(params_.priv, &data);

        // Has to come before gathered_ is reset, or the indices of later blocks would no longer
        // continue from this one.
        delivered_ += gathered_;
        gathered_ = 0;
        start_indexes_.clear();
        tick_indexes_.clear();
        columns_.clear();
    }

    const zk_pipe_buffered_data_callbacks_params_t params_;
    const FieldSelection selection_;
    const uint64_t limit_;
    FieldColumns columns_;
    std::vector<uint64_t> start_indexes_;
    std::vector<uint64_t> tick_indexes_;
    uint64_t delivered_ = 0;
    uint64_t gathered_ = 0;
    std::shared_ptr<PipeIdPool> pool_;
    int32_t id_ = -1;
};

} // namespace

int32_t open_buffered_data_callbacks_pipe(BufferPipeList& list, void* params) {
    if (!params) throw error::Parameter("BufferPipe[889]: Bad user pipe parameter structure");
    // params is the address of the record itself here, whereas open_user_callbacks_pipe expects
    // the address of a pointer to one.
    const auto& record = *static_cast<const zk_pipe_buffered_data_callbacks_params_t*>(params);
    if (!record.data)
        throw error::Parameter(
            "BufferPipe[893]: Bad user pipe parameters. 'data' (pointer to callback function) is null");
    if (record.version != 0) throw error::Parameter("BufferPipe[897]: Bad user pipe parameters. 'version' must be 0");
    // The constructor copies the record, so the client's structure need not outlive this call; the
    // callbacks and priv in it stay in use as long as the pipe does.
    auto pipe = std::make_shared<DataPipeCallback2>(list.pipe_id_pool(), record);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace udps
