#pragma once
// Records the camera frames and blobs of a camera-type detector into one
// HDF5 file per recording, on a worker thread of its own that reads the
// library's frame pipe (type 13) and, with blobs, its blob pipe (type 14).

#include "hdf5/HDF5OutputFile.h"
#include "hdf5/HDF5Types.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HDF5CamStreamParams {
    std::string path;       // output file, replaced at every start
    std::string comment;    // "(empty)" is stored for an empty one
    bool overwrite = false; // the panel's question; the recorder always replaces
    bool blobs = false;     // record blob positions (opens pipe 14)
    bool frames = false;    // store the raw frame pixels
};

class HDF5CamStream {
public:
    // Why the last start failed, or why a running recording ended by itself.
    enum class Failure {
        None,
        NothingToRecord, // neither frames nor blobs asked for
        NoDevice,        // no device handle known
        PipeOpen,        // zk_pipe_open2 refused pipe 13 or 14
        FileCreate,      // "Unable to create HDF5 file"
        FileWrite,       // "Unable to write HDF5 file"
    };

    // Records are buffered and appended together when one of these batches
    // is full; the defaults are those of the format. The file is flushed
    // (all buffered records appended first) right after it is created, then
    // at most once per flush interval while frames come or the pipe is idle,
    // and at the stop: what a flush wrote survives a process that dies
    // later. A flush costs about the same whatever it holds, so a run of
    // short measurements does not pay it for each one.
    struct Batches {
        size_t frames = 128;
        size_t measurements = 129;
        size_t blobs = 2048;
        std::chrono::milliseconds flush_interval{1000};
    };

    HDF5CamStream();
    explicit HDF5CamStream(Batches batches);
    // Stops and joins a running worker.
    ~HDF5CamStream();
    HDF5CamStream(const HDF5CamStream&) = delete;
    HDF5CamStream& operator=(const HDF5CamStream&) = delete;

    void set_device(int handle);
    void set_params(const HDF5CamStreamParams& params);
    // Starts (true) or stops (false) recording; true when recording now runs.
    // A stop waits until the frames that were waiting are written (or the
    // stop was cut short) and the file is closed.
    bool activate(bool on);
    // The stop in two halves, so that the caller's thread can go on while
    // the waiting frames are written: request_stop() returns at once (the
    // worker then writes what was waiting, flushing as it goes), stopped()
    // tells when the worker has ended, and activate(false) then closes the
    // pipes without waiting.
    void request_stop();
    bool stopped() const { return worker_done_.load(); }
    // Waits at most `timeout` for the worker to end; true when it has.
    bool wait_stopped(std::chrono::milliseconds timeout);
    // Cuts a requested stop short: the worker writes the frame in hand,
    // appends and flushes what is buffered and closes the file; the frames
    // still waiting are counted in frames_not_written().
    void cut_stop_short();
    bool is_active() const { return active_.load(); }
    // Whether the last start failed because the file could not be created.
    bool start_failed() const { return start_failed_; }
    // Stops a running recording after the device went away and forgets the
    // handle; returns whether it was active.
    bool device_disconnected();

    // The reason of the last failed start or of a recording that ended by
    // a failed write; None after a good start. For NoDevice and PipeOpen the
    // library's code and its text (zk_get_err_msg) are kept as well; for
    // FileCreate and FileWrite the text is the system's reason (empty when
    // unknown).
    Failure failure() const;
    int error_code() const;
    std::string error_text() const;
    // Called on the worker thread, once, when a write fails; the recording has
    // then ended and the file is closed. The receiver calls activate(false)
    // from its own thread (the switch goes back).
    void set_write_failed_handler(std::function<void()> handler);
    // Frames in the file as of the last completed flush of this recording.
    uint32_t flushed_frames() const { return flushed_frames_.load(); }
    // Flushes completed in this recording; the first comes right after the
    // file is created.
    uint32_t completed_flushes() const { return completed_flushes_.load(); }
    // Measurements whose entries are in the file; final once the recording
    // has stopped.
    uint32_t recorded_measurements() const { return recorded_measurements_.load(); }
    // Frames the library holds for this recording beyond the one being
    // written, as of the last read: more than a few means the file cannot
    // keep up with the camera.
    uint64_t frames_waiting() const { return frames_waiting_.load(); }
    // The frames waiting when the stop was requested, and how many of them
    // are written so far (the stop's progress).
    uint64_t stop_frames_total() const { return stop_total_.load(); }
    uint64_t stop_frames_written() const { return stop_written_.load(); }
    // Frames the stop left unwritten because it was cut short.
    uint64_t frames_not_written() const { return frames_not_written_.load(); }
    // Frames that came without pixels although images are recorded (the
    // library had no memory for them): their records, measurement entries
    // and blobs are in the file, their images are not.
    uint64_t frames_without_pixels() const { return frames_without_pixels_.load(); }

private:
    // Records why the recording failed: the library's text of `code`, or
    // `text` where the failure is the file's.
    void fail_start(Failure failure, int code, std::string text = {});
    void close_pipes();
    void join_worker();
    void run();
    void record_all();
    bool record_queued(bool blobs);
    bool record_frame(const void* frame);
    bool record_blobs(const void* block);
    bool batch_full() const;
    // Appends every buffered record, then flushes the file: what it holds
    // then survives a process that dies before the file is closed.
    bool checkpoint();
    bool checkpoint_due() const;
    bool append_buffered();
    bool append_frames();
    bool append_measurements();
    bool append_blobs();
    bool write_or_fail(bool ok);

    Batches batches_;
    std::atomic<bool> active_{false};
    int handle_ = -1;
    int frame_pipe_ = -1;
    int blob_pipe_ = -1;
    bool start_failed_ = false;
    HDF5CamStreamParams params_;

    mutable std::mutex failure_mutex_;
    Failure failure_ = Failure::None;
    int error_code_ = 0;
    std::string error_text_;
    std::function<void()> write_failed_handler_;

    // Worker part: written by the GUI thread before the worker starts.
    std::thread thread_;
    std::mutex ready_mutex_;
    std::condition_variable ready_cv_;
    bool file_tried_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_short_{false};
    std::atomic<bool> worker_done_{true}; // set under ready_mutex_
    std::atomic<bool> failed_{false};
    std::atomic<bool> write_failed_{false};
    HDF5OutputFile file_;
    int w_handle_ = -1, w_frame_pipe_ = -1, w_blob_pipe_ = -1;
    HDF5CamStreamParams w_params_;
    uint32_t frame_counter_ = 0;
    std::atomic<uint32_t> flushed_frames_{0};
    std::atomic<uint32_t> completed_flushes_{0};
    std::atomic<uint32_t> recorded_measurements_{0};
    std::atomic<uint64_t> frames_waiting_{0};
    std::atomic<uint64_t> stop_total_{0};
    std::atomic<uint64_t> stop_written_{0};
    std::atomic<uint64_t> frames_not_written_{0};
    std::atomic<uint64_t> frames_without_pixels_{0};
    std::chrono::steady_clock::time_point last_flush_;
    int32_t meas_index_ = -1;
    uint64_t blob_total_ = 0;
    int ds_frame_info_ = -1, ds_meas_to_frame_ = -1, ds_meas_roi_ = -1, ds_meas_to_blob_ = -1, ds_blobs_ = -1;
    std::vector<HDF5Types::FrameInfo> frame_info_buf_;
    std::vector<uint32_t> meas_to_frame_buf_;
    std::vector<HDF5Types::ROI> meas_roi_buf_;
    std::vector<uint64_t> meas_to_blob_buf_;
    std::vector<HDF5Types::Blob> blob_buf_;
};
