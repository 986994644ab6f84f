#include "udps/DataPipeCallback2.h"

#include <algorithm>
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
    DataPipeCallback2(std::shared_ptr<PipeIdPool> pool, const zk_pipe_buffered_data_callbacks_params_t& params)
        : params_(params),
          selection_(params.data_field_selection, params.dld_events != 0),
          limit_(std::max<uint64_t>(params.max_buffered_data_len, 1)),
          pool_(std::move(pool)) {
        columns_.reserve(selection_, limit_);
        tick_indexes_.reserve(params.max_buffered_data_len / 1024);
        id_ = pool_->take_pipe_id();
    }
    ~DataPipeCallback2() override { pool_->release_pipe_id(id_); }

    void new_buffer() override { start_indexes_.push_back(delivered_ + gathered_); }
    void tick(bool) override { tick_indexes_.push_back(delivered_ + gathered_); }
    void push_buffer() override {
        if (params_.end_of_measures && params_.end_of_measures(params_.priv)) deliver();
    }

    void put_dld_event(const DldEventRecord& event) override {
        if (params_.dld_events == 0) return;
        const FieldSelection& s = selection_;
        if (s.subdevice) columns_.subdevice.push_back(event.subdevice);
        if (s.channel) columns_.channel.push_back(event.channel);
        if (s.start_counter) columns_.start_counter.push_back(event.start_counter);
        if (s.time_tag) columns_.time_tag.push_back(static_cast<uint32_t>(event.time_tag));
        if (s.dif1) columns_.dif1.push_back(event.dif1);
        if (s.dif2) columns_.dif2.push_back(event.dif2);
        if (s.sum) columns_.sum.push_back(static_cast<uint64_t>(event.sum));
        if (s.master_rst_counter) columns_.master_rst_counter.push_back(event.master_rst_counter);
        if (s.adc) columns_.adc.push_back(event.adc);
        if (s.signal_bit) columns_.signal_bit.push_back(event.signal_bit);
        gathered();
    }

    void put_tdc_event(const TdcEventRecord& event) override {
        if (params_.dld_events != 0) return;
        const FieldSelection& s = selection_;
        if (s.subdevice) columns_.subdevice.push_back(event.subdevice);
        if (s.channel) columns_.channel.push_back(event.channel);
        if (s.start_counter) columns_.start_counter.push_back(event.start_counter);
        if (s.time_tag) columns_.time_tag.push_back(static_cast<uint32_t>(event.time_tag));
        if (s.sum) columns_.sum.push_back(event.time_data);
        if (s.master_rst_counter)
            columns_.master_rst_counter.push_back(static_cast<uint32_t>(event.master_rst_counter));
        gathered();
    }

    bool calls_client_on_events() const override { return true; }
    int32_t id() const override { return id_; }
    // Nothing to read: everything goes through the callback.
    int32_t read(void**, int32_t) override { return -9000; }

private:
    void gathered() {
        if (++gathered_ >= limit_) deliver();
    }

    template <class T>
    static const T* column(bool selected, const std::vector<T>& values) {
        return selected ? values.data() : nullptr;
    }

    void deliver() {
        zk_buffered_data data{};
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
        params_.data(params_.priv, &data);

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
    const auto& record = *static_cast<const zk_pipe_buffered_data_callbacks_params_t*>(params);
    if (!record.data)
        throw error::Parameter(
            "BufferPipe[893]: Bad user pipe parameters. 'data' (pointer to callback function) is null");
    if (record.version != 0) throw error::Parameter("BufferPipe[897]: Bad user pipe parameters. 'version' must be 0");
    auto pipe = std::make_shared<DataPipeCallback2>(list.pipe_id_pool(), record);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace udps
