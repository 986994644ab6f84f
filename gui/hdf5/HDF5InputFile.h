#pragma once
// Read side of the recording format: counts, the lookups that tie frames,
// measurements and blobs together, ranges of blob records and whole raw
// images. Nothing is loaded in bulk; the small index tables are read
// through windows of 64 records. Opened on any thread, then used by one
// thread at a time.

#include "hdf5/HDF5Types.h"
#include "hdf5/RecordingGaps.h"
#include "image/Data.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HDF5InputFile {
public:
    // The one-dimensional datasets the reader knows.
    enum DatasetId : int {
        blobs = 1,
        frame_info = 2,
        map_meas_to_blob_index = 3,
        map_meas_to_frame_index = 4,
        meas_roi = 5,
    };

    using BlobInfo = HDF5Types::Blob;
    using FrameInfo = HDF5Types::FrameInfo;
    using MeasROI = HDF5Types::ROI;

    struct ImageInfo {
        int pixel_format = 2;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    HDF5InputFile();
    ~HDF5InputFile();
    HDF5InputFile(const HDF5InputFile&) = delete;
    HDF5InputFile& operator=(const HDF5InputFile&) = delete;

    // True once the file is open; a second call fails and changes nothing.
    // What the last check of this path found unreadable is left alone
    // (RecordingGaps::known_for).
    bool open(const std::string& path);
    // How far an open has come: members listed of those the file's index
    // holds, then members described of all the listing found (once with
    // none after the listing, then as they go). It is called between HDF5
    // calls, never inside one, on the thread that opens.
    enum class OpenStep { listing, describing };
    using OpenProgress = std::function<void(OpenStep step, uint64_t done, uint64_t total)>;
    // The same with the gaps given. The open takes the process-wide HDF5
    // lock in short slices (HDF5Lock::let_waiting_in), so that a recording
    // in the same program goes on flushing while a large file opens on
    // another thread. `cancel` set (from any thread) ends it between two
    // slices: false, and the file is closed again.
    bool open(const std::string& path, const RecordingGaps& known, const OpenProgress& progress = {},
              const std::atomic<bool>* cancel = nullptr);
    bool is_open() const;
    // Why the last open could not have the file: a reason of recording_file
    // (a recording writes it) or a system error number; 0 when it could.
    int lock_error() const;

    uint64_t image_count() const;
    // {2, 0, 0} when closed or out of range.
    ImageInfo image_info(uint64_t i) const;
    // Image i as a new 2-D Data; empty when closed, out of range, when the
    // file stores less than the image declares or more than the viewer reads
    // at once (both said on standard error), or when the read fails.
    pData read_image(uint64_t i) const;
    // The image recorded for frame f, found by the name the recorder gives
    // it; none when the frame was recorded without one.
    std::optional<uint64_t> image_of_frame(uint64_t f) const;
    // Frames 0 up to this have a record or a raw image.
    uint64_t frame_span() const;
    // The frames that have a raw image named after them, ascending.
    std::vector<uint32_t> frames_with_image() const;

    uint32_t frame_count() const;
    uint32_t measurement_count() const;
    uint64_t blob_count() const;

    std::optional<uint32_t> measurement_of_frame(uint64_t f);
    std::optional<uint32_t> first_frame_of_measurement(uint64_t m);
    // Frames first .. end - 1 of measurement m: from its start up to the
    // next measurement's start, or to the frame count for the last one.
    // None when the map does not give them: a start missing, a map that
    // runs backwards, or an end beyond the frames recorded.
    struct FrameRange {
        uint32_t first = 0;
        uint32_t end = 0;
    };
    std::optional<FrameRange> frames_of_measurement(uint64_t m);
    // The size of that range (capped), 0 without one; m < 0 counts as 0.
    uint32_t frames_in_measurement(int64_t m);
    std::optional<MeasROI> measurement_roi(uint64_t m);

    std::vector<BlobInfo> read_blobs(int id, uint64_t start, uint64_t count) const;
    std::vector<uint64_t> read_u64(int id, uint64_t start, uint64_t count) const;

    std::string user_comment() const;

    // Members the index names but that cannot be read (or that the gaps
    // given to open named), in the order met; they read as missing.
    const std::vector<std::string>& unreadable_members() const;
    // The name of image i; empty when out of range.
    std::string image_name(uint64_t i) const;
    // Records of the dataset that can be read; 0 when it is missing.
    uint64_t record_count(int id) const;
    // The record dataset is in the file and its length could be read.
    bool has_records(int id) const;
    // The root's attributes could be looked up ("UserComment" missing is
    // fine; an error is not).
    bool root_attributes_readable() const;
    static const char* dataset_name(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

using pHDF5InputFile = std::shared_ptr<HDF5InputFile>;
