#include "udps/DataPipeCallback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"
#include "udps/PipeIdPool.h"

namespace udps {

namespace {

// The reserved bytes of the slot are left as they are.
void to_client(const DldEventRecord& event, zk_dld_event& out) {
    out.start_counter = event.start_counter;
    out.time_tag = event.time_tag;
    out.subdevice = event.subdevice;
    out.channel = event.channel;
    out.sum = static_cast<uint64_t>(event.sum);
    out.dif1 = static_cast<uint16_t>(event.dif1);
    out.dif2 = static_cast<uint16_t>(event.dif2);
    out.master_rst_counter = event.master_rst_counter;
    out.adc = static_cast<uint16_t>(event.adc);
    out.signal_bit = event.signal_bit;
}

void to_client(const TdcEventRecord& event, zk_tdc_event& out) {
    static_assert(sizeof out == sizeof event, "a TDC event reaches the client unchanged");
    std::memcpy(&out, &event, sizeof out);
}

// Truncation toward zero that stays defined for every float: values beyond
// the 64-bit range saturate, NaN counts as 0.
uint32_t truncate_position(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18f) return static_cast<uint32_t>(INT64_MAX);
    if (value <= -9.2e18f) return static_cast<uint32_t>(INT64_MIN);
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// Hands the events of a measurement to the client 128 at a time, and the
// start, the ticks, the statistics block and the end of each measurement as
// they come. Every marker call is preceded by a flush, so events reach the
// client before the marker that follows them.
class DataPipeCallback final : public iDataPipe {
public:
    DataPipeCallback(std::shared_ptr<PipeIdPool> pool, const zk_pipe_user_callbacks_params_t& params)
        : pool_(std::move(pool)), id_(pool_->take_pipe_id()), params_(params) {}
    ~DataPipeCallback() override { pool_->release_pipe_id(id_); }

    void push_buffer() override {
        flush();
        if (params_.end_of_measure) params_.end_of_measure(params_.priv);
    }
    void new_buffer() override {
        if (!params_.start_of_measure) return;
        flush();
        params_.start_of_measure(params_.priv);
    }
    void tick(bool) override {
        if (!params_.millisecond_countup) return;
        flush();
        params_.millisecond_countup(params_.priv);
    }
    void put_statistics(const statistics_t* block) override {
        if (!params_.statistics) return;
        flush();
        params_.statistics(params_.priv, block);
    }
    void put_dld_event(const DldEventRecord& event) override {
        if (!params_.dld_event) return;
        append_dld(event);
    }
    void put_tdc_event(const TdcEventRecord& event) override {
        if (!params_.tdc_event) return;
        to_client(event, tdc_[tdc_count_++]);
        if (tdc_count_ == kBatch) flush();
    }
    // A run as that many single events would bring it: copied in pieces up
    // to each full batch, which goes out before the next piece.
    void put_dld_events(const DldEventRecord* events, size_t count) override {
        if (!params_.dld_event) return;
        while (count != 0) {
            const size_t taken = std::min<size_t>(count, kBatch - dld_count_);
            zk_dld_event* out = dld_.data() + dld_count_;
            for (size_t i = 0; i < taken; ++i) to_client(events[i], out[i]);
            dld_count_ += taken;
            events += taken;
            count -= taken;
            if (dld_count_ == kBatch) flush();
        }
    }
    void put_tdc_events(const TdcEventRecord* events, size_t count) override {
        if (!params_.tdc_event) return;
        while (count != 0) {
            const size_t taken = std::min<size_t>(count, kBatch - tdc_count_);
            std::memcpy(tdc_.data() + tdc_count_, events, taken * sizeof *events);
            tdc_count_ += taken;
            events += taken;
            count -= taken;
            if (tdc_count_ == kBatch) flush();
        }
    }
    void put_camera_frame(std::shared_ptr<CameraFrame> frame) override {
        if (frame) {
            const CameraFrameHeader& header = frame->header();
            camera_.adc = header.adc;
            camera_.sum = header.frame_index;
            camera_.time_tag = header.time_stamp;
        }
        frame.reset();
    }
    void put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t shift) override {
        if (blobs) {
            const float factor = std::ldexp(1.0f, static_cast<int>(shift % 32));
            const uint32_t count = blobs->count();
            const auto* positions = reinterpret_cast<const unsigned char*>(blobs->data()) + 8;
            for (uint32_t i = 0; i < count; ++i) {
                float xy[2];
                std::memcpy(xy, positions + size_t{i} * sizeof xy, sizeof xy);
                camera_.dif1 = truncate_position(xy[0] * factor);
                camera_.dif2 = truncate_position(xy[1] * factor);
                if (params_.dld_event) append_dld(camera_);
            }
        }
        blobs.reset();
    }

    bool calls_client_on_events() const override { return true; }
    int32_t id() const override { return id_; }
    // Nothing to read: everything goes through the callbacks.
    int32_t read(void**, int32_t) override { return -9000; }

private:
    static constexpr uint64_t kBatch = BufferPipeList::kBatchSize;

    void append_dld(const DldEventRecord& event) {
        to_client(event, dld_[dld_count_++]);
        if (dld_count_ == kBatch) flush();
    }

    void flush() {
        if (params_.dld_event && dld_count_ > 0) params_.dld_event(params_.priv, dld_.data(), dld_count_);
        dld_count_ = 0;
        if (params_.tdc_event && tdc_count_ > 0) params_.tdc_event(params_.priv, tdc_.data(), tdc_count_);
        tdc_count_ = 0;
    }

    std::shared_ptr<PipeIdPool> pool_;
    const int32_t id_;
    const zk_pipe_user_callbacks_params_t params_;
    std::array<zk_dld_event, kBatch> dld_{};
    uint64_t dld_count_ = 0;
    std::array<zk_tdc_event, kBatch> tdc_{};
    uint64_t tdc_count_ = 0;
    // Camera frames write their adc, index and time stamp here; each blob
    // becomes one event from it.
    DldEventRecord camera_{};
};

} // namespace

int32_t open_user_callbacks_pipe(BufferPipeList& list, void* params) {
    const auto* record = params ? *static_cast<const zk_pipe_user_callbacks_params_t* const*>(params) : nullptr;
    if (!record) throw error::Parameter("BufferPipe[878]: Bad user pipe parameter structure");
    // The batches live inside the pipe: one block, allocated once.
    auto pipe = std::make_shared<DataPipeCallback>(list.pipe_id_pool(), *record);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace udps
