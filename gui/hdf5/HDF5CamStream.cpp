#include "hdf5/HDF5CamStream.h"

#include "hdf5/HDF5Lock.h"

#include <zkTDC1.h>

#include <hdf5.h>

#include <cstdio>
#include <cstring>

namespace {

// Closing a pipe frees the buffer it handed out last, which the worker may
// still be writing; so a stop does not close the pipes under the worker but
// sets the stop flag, which the worker sees within one read's time-out, and
// closes them after the join.
constexpr unsigned read_timeout_ms = 100;
constexpr int timed_out = -17;
constexpr int no_device = -10;
constexpr size_t frame_header_bytes = 32;

const char* const frame_info_text =
    "the entry #n yields info about frame #n; (1) the frame index within the measurement; (2) the measurement index; "
    "(3) the hardware time stamp; (4) the ADC value";
const char* const meas_to_frame_text =
    "the entry #n yields the index into the frame datasets where measurement #n starts";
const char* const meas_roi_text = "the entry #n yields the region of interest for measurement #n";
const char* const meas_to_blob_text =
    "the entry #n yields the index into the blob datasets where the measurement #n starts";
const char* const blobs_text = "contains the positions of the blobs and their indices into the frameInfo dataset";

template <class T>
T field(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

std::string library_text(int code) {
    char text[ZK_ERR_MSG_MAX + 1] = {};
    zk_get_err_msg(code, text);
    return text;
}

std::string image_name(uint32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "rawimg_%09u", unsigned(frame));
    return name;
}

} // namespace

HDF5CamStream::HDF5CamStream() : HDF5CamStream(Batches{}) {}

HDF5CamStream::HDF5CamStream(Batches batches) : batches_(batches) {
    batches_.frames = std::max<size_t>(batches_.frames, 1);
    batches_.measurements = std::max<size_t>(batches_.measurements, 1);
    batches_.blobs = std::max<size_t>(batches_.blobs, 1);
    meas_to_blob_buf_.reserve(512);
}

HDF5CamStream::~HDF5CamStream() {
    if (active_) activate(false);
    join_worker();
}

void HDF5CamStream::set_device(int handle) { handle_ = handle; }

void HDF5CamStream::set_params(const HDF5CamStreamParams& params) { params_ = params; }

HDF5CamStream::Failure HDF5CamStream::failure() const {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    return failure_;
}

int HDF5CamStream::error_code() const {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    return error_code_;
}

std::string HDF5CamStream::error_text() const {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    return error_text_;
}

void HDF5CamStream::set_write_failed_handler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    write_failed_handler_ = std::move(handler);
}

void HDF5CamStream::fail_start(Failure failure, int code, std::string text) {
    std::lock_guard<std::mutex> lock(failure_mutex_);
    failure_ = failure;
    error_code_ = code;
    error_text_ = code != 0 ? library_text(code) : std::move(text);
}

void HDF5CamStream::close_pipes() {
    if (handle_ >= 0 && frame_pipe_ >= 0) zk_pipe_close2(handle_, frame_pipe_);
    if (handle_ >= 0 && blob_pipe_ >= 0) zk_pipe_close2(handle_, blob_pipe_);
    frame_pipe_ = blob_pipe_ = -1;
}

void HDF5CamStream::join_worker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void HDF5CamStream::request_stop() {
    if (active_) stop_ = true;
}

bool HDF5CamStream::wait_stopped(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(ready_mutex_);
    return ready_cv_.wait_for(lock, timeout, [this] { return worker_done_.load(); });
}

void HDF5CamStream::cut_stop_short() { cut_short_ = true; }

bool HDF5CamStream::activate(bool on) {
    if (on == active_) return on;
    if (!on) {
        join_worker();
        close_pipes();
        active_ = false;
        return false;
    }

    // Every start gives its own verdict.
    start_failed_ = false;
    failed_ = false;
    write_failed_ = false;
    fail_start(Failure::None, 0);
    join_worker();

    if (!params_.frames && !params_.blobs) {
        fail_start(Failure::NothingToRecord, 0);
        return false;
    }
    // Without a pipe the recording could only be an empty file, so the start
    // fails before the file at the path is created or replaced.
    if (handle_ < 0) {
        fail_start(Failure::NoDevice, no_device);
        return false;
    }
    const int frames = zk_pipe_open2(handle_, ZK_PIPE_CAM_FRAMES, nullptr);
    if (frames < 0) {
        fail_start(Failure::PipeOpen, frames);
        return false;
    }
    frame_pipe_ = frames;
    if (params_.blobs) {
        const int blobs = zk_pipe_open2(handle_, ZK_PIPE_CAM_BLOBS, nullptr);
        if (blobs < 0) {
            close_pipes();
            fail_start(Failure::PipeOpen, blobs);
            return false;
        }
        blob_pipe_ = blobs;
    }

    w_handle_ = handle_;
    w_frame_pipe_ = frame_pipe_;
    w_blob_pipe_ = blob_pipe_;
    w_params_ = params_;
    frames_waiting_ = 0;
    stop_total_ = 0;
    stop_written_ = 0;
    frames_not_written_ = 0;
    frames_without_pixels_ = 0;
    cut_short_ = false;
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        file_tried_ = false;
        worker_done_ = false;
    }
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    {
        std::unique_lock<std::mutex> lock(ready_mutex_);
        ready_cv_.wait(lock, [this] { return file_tried_; });
    }
    if (!failed_) {
        active_ = true;
        return true;
    }
    join_worker();
    start_failed_ = true;
    fail_start(Failure::FileCreate, 0, file_.failure_reason()); // the worker has ended
    close_pipes();
    return false;
}

bool HDF5CamStream::device_disconnected() {
    const bool was_active = active_;
    if (was_active) {
        join_worker();
        close_pipes();
        active_ = false;
    }
    handle_ = -1;
    return was_active;
}

bool HDF5CamStream::write_or_fail(bool ok) {
    if (!ok) write_failed_ = true;
    return ok;
}

void HDF5CamStream::run() {
    record_all();
    // Nothing waits for this recording any more; what a stop left is in
    // frames_not_written().
    frames_waiting_ = 0;
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        worker_done_ = true;
    }
    ready_cv_.notify_all();
}

void HDF5CamStream::record_all() {
    {
        // Failures are reported through results; HDF5's own printing of its
        // error stack would only repeat them on standard error.
        HDF5Lock lock;
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    blob_total_ = 0;
    frame_counter_ = 0;
    flushed_frames_ = 0;
    recorded_measurements_ = 0;
    completed_flushes_ = 0;
    meas_index_ = -1;
    frame_info_buf_.clear();
    meas_to_frame_buf_.clear();
    meas_roi_buf_.clear();
    meas_to_blob_buf_.clear();
    blob_buf_.clear();
    const bool blobs = w_params_.blobs;

    file_.create(w_params_.path);
    failed_ = !file_.is_open();
    {
        std::lock_guard<std::mutex> lock(ready_mutex_);
        file_tried_ = true;
    }
    ready_cv_.notify_all();
    if (failed_) return;

    bool ok =
        write_or_fail(file_.set_root_attribute("UserComment",
                                               w_params_.comment.empty() ? "(empty)" : w_params_.comment)) &&
        write_or_fail(file_.set_root_attribute("FormatVersion", "1.1")) &&
        write_or_fail(file_.set_root_attribute("Description", "created by Tessel2Vantorix (Vorland Quistek GmbH)"));
    ds_frame_info_ = ds_meas_to_frame_ = ds_meas_roi_ = ds_meas_to_blob_ = ds_blobs_ = -1;
    auto created = [&](int index, int& slot) {
        slot = index;
        return write_or_fail(index >= 0);
    };
    if (ok && blobs)
        ok = created(file_.create_dataset_uint64("mapMeasToBlobIndex", meas_to_blob_text), ds_meas_to_blob_) &&
             created(file_.create_dataset_blob("blobs", blobs_text), ds_blobs_);
    ok = ok && created(file_.create_dataset_frame_info("frameInfo", frame_info_text), ds_frame_info_) &&
         created(file_.create_dataset_uint32("mapMeasToFrameIndex", meas_to_frame_text), ds_meas_to_frame_) &&
         created(file_.create_dataset_roi("measROI", meas_roi_text), ds_meas_roi_);
    // From here a kill leaves an HDF5 file, even in a long first measurement.
    ok = ok && checkpoint();

    while (ok && !stop_) {
        void* frame = nullptr;
        const int result = zk_pipe_read2(w_handle_, w_frame_pipe_, &frame, read_timeout_ms);
        if (result == timed_out) {
            frames_waiting_ = 0;
            if (frame_counter_ != flushed_frames_ && checkpoint_due()) ok = checkpoint();
            continue;
        }
        if (result < 0) break;
        frames_waiting_ = uint64_t(result);
        // The block of this frame follows it at once; a stop while waiting
        // records the frame without blobs.
        void* block = nullptr;
        if (blobs)
            while (zk_pipe_read2(w_handle_, w_blob_pipe_, &block, read_timeout_ms) == timed_out && !stop_) {
            }
        ok = record_frame(frame) && (!blobs || record_blobs(block));
        if (ok && checkpoint_due())
            ok = checkpoint();
        else if (ok && batch_full())
            ok = append_buffered();
    }

    if (ok && stop_) ok = record_queued(blobs);

    // What is buffered is written even after a failure: the file keeps all
    // it can hold.
    if (!append_buffered()) ok = false;
    file_.close_datasets();
    if (!write_or_fail(file_.close())) ok = false;
    // Memory left behind grows with the frames' names; after a short
    // recording handing it back would only cost the next one page faults.
    if (frame_counter_ >= 100000) HDF5OutputFile::release_free_memory();

    if (write_failed_) {
        fail_start(Failure::FileWrite, 0, file_.failure_reason());
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> lock(failure_mutex_);
            handler = write_failed_handler_;
        }
        if (handler) handler();
    }
}

// Frames still queued when the stop came belong to measurements that ended
// while the recording ran, so they go to the file too; only those: a device
// that goes on measuring does not hold the stop up. Behind a slow file they
// can be hours of writing, so the stop flushes as the recording does and
// can be cut short between two frames.
bool HDF5CamStream::record_queued(bool blobs) {
    bool ok = true;
    uint64_t left = 0;
    for (bool first = true; ok && (first || left > 0); first = false) {
        void* frame = nullptr;
        if (cut_short_) {
            // Cut before the first frame: one read still tells how many
            // were waiting.
            if (first) {
                const int result = zk_pipe_read2(w_handle_, w_frame_pipe_, &frame, 0);
                if (result >= 0) stop_total_ = left = uint64_t(result) + 1;
            }
            break;
        }
        const int result = zk_pipe_read2(w_handle_, w_frame_pipe_, &frame, 0);
        if (result < 0) break;
        if (first) {
            left = uint64_t(result) + 1;
            stop_total_ = left;
        }
        frames_waiting_ = --left;
        void* block = nullptr;
        if (blobs) zk_pipe_read2(w_handle_, w_blob_pipe_, &block, read_timeout_ms);
        ok = record_frame(frame) && (!blobs || record_blobs(block));
        ++stop_written_;
        if (ok && checkpoint_due())
            ok = checkpoint();
        else if (ok && batch_full())
            ok = append_buffered();
    }
    // Cut short, failed or the device gone: these never reach the file.
    frames_not_written_ = left;
    return ok;
}

bool HDF5CamStream::record_frame(const void* buffer) {
    if (!buffer) return true;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const uint32_t index = field<uint32_t>(bytes, 4);
    const uint32_t time_stamp = field<uint32_t>(bytes, 8); // the format keeps the low 32 bits
    const uint16_t width = field<uint16_t>(bytes, 16), height = field<uint16_t>(bytes, 18);
    const uint16_t x_offset = field<uint16_t>(bytes, 20), y_offset = field<uint16_t>(bytes, 22);
    const uint16_t adc = field<uint16_t>(bytes, 24);
    const uint8_t format = bytes[26], flags = bytes[27];
    // The library sends a frame without its pixels when it had no memory for
    // them. Its record, measurement entry and blobs are real data and keep
    // the numbering that the blobs refer to, so the frame is recorded
    // without an image and counted for the panel.
    if (w_params_.frames && !(flags & ZK_FRAME_PIXELS)) ++frames_without_pixels_;
    if (w_params_.frames && (flags & ZK_FRAME_PIXELS)) {
        const unsigned char* pixels = bytes + frame_header_bytes;
        int written = 0;
        if (format == ZK_PIXEL_FORMAT_8BIT)
            written = file_.write_image(image_name(frame_counter_), width, height, pixels);
        else if (format == ZK_PIXEL_FORMAT_16BIT)
            written = file_.write_image(image_name(frame_counter_), width, height,
                                        reinterpret_cast<const uint16_t*>(pixels));
        if (!write_or_fail(written >= 0)) return false;
    }
    if (index == 0) {
        meas_to_frame_buf_.push_back(frame_counter_);
        if (w_params_.blobs) meas_to_blob_buf_.push_back(blob_total_);
        meas_roi_buf_.push_back({x_offset, y_offset, width, height});
        ++meas_index_;
    }
    frame_info_buf_.push_back({index, uint32_t(meas_index_), time_stamp, adc, 0});
    ++frame_counter_;
    return true;
}

bool HDF5CamStream::record_blobs(const void* buffer) {
    if (!buffer) return true;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    const uint32_t offset = field<uint32_t>(bytes, 0), count = field<uint32_t>(bytes, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const auto position = field<zk_blob_position_t>(bytes, offset + size_t(i) * sizeof(zk_blob_position_t));
        blob_buf_.push_back({position.x, position.y, frame_counter_ - 1});
    }
    blob_total_ += count;
    return true;
}

bool HDF5CamStream::batch_full() const {
    return frame_info_buf_.size() >= batches_.frames || meas_to_frame_buf_.size() >= batches_.measurements ||
           blob_buf_.size() >= batches_.blobs;
}

// All kinds of records go out together, so that at every flush the file is
// whole in itself: each blob's frame and each frame's measurement are in it.
bool HDF5CamStream::append_buffered() {
    bool ok = !w_params_.blobs || append_blobs();
    ok = append_frames() && ok;
    return append_measurements() && ok;
}

bool HDF5CamStream::checkpoint() {
    const bool ok = append_buffered();
    const bool flushed = write_or_fail(file_.flush());
    last_flush_ = std::chrono::steady_clock::now();
    if (ok && flushed) {
        flushed_frames_ = frame_counter_;
        ++completed_flushes_;
    }
    return ok && flushed;
}

bool HDF5CamStream::checkpoint_due() const {
    return std::chrono::steady_clock::now() - last_flush_ >= batches_.flush_interval;
}

bool HDF5CamStream::append_frames() {
    const bool ok = write_or_fail(file_.append(ds_frame_info_, frame_info_buf_.data(), frame_info_buf_.size()));
    frame_info_buf_.clear();
    return ok;
}

bool HDF5CamStream::append_measurements() {
    bool ok = write_or_fail(file_.append(ds_meas_to_frame_, meas_to_frame_buf_.data(), meas_to_frame_buf_.size()));
    if (ok) recorded_measurements_ += uint32_t(meas_to_frame_buf_.size());
    ok = write_or_fail(file_.append(ds_meas_roi_, meas_roi_buf_.data(), meas_roi_buf_.size())) && ok;
    if (w_params_.blobs)
        ok = write_or_fail(file_.append(ds_meas_to_blob_, meas_to_blob_buf_.data(), meas_to_blob_buf_.size())) && ok;
    meas_to_frame_buf_.clear();
    meas_roi_buf_.clear();
    meas_to_blob_buf_.clear();
    return ok;
}

bool HDF5CamStream::append_blobs() {
    const bool ok = write_or_fail(file_.append(ds_blobs_, blob_buf_.data(), blob_buf_.size()));
    blob_buf_.clear();
    return ok;
}
