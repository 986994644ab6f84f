#include "hdf5/RecordingWalk.h"

#include "hdf5/CommitJournal.h"
#include "hdf5/HDF5InputFile.h"
#include "hdf5/RecordingLock.h"
#include "hdf5/Superblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

namespace {

// As many records a read as the histogram builder takes at most.
constexpr uint64_t records_per_read = 65536;

const std::string map_name = HDF5InputFile::dataset_name(HDF5InputFile::map_meas_to_frame_index);
const std::string roi_name = HDF5InputFile::dataset_name(HDF5InputFile::meas_roi);
const std::string blob_map_name = HDF5InputFile::dataset_name(HDF5InputFile::map_meas_to_blob_index);
const std::string frame_name = HDF5InputFile::dataset_name(HDF5InputFile::frame_info);
const std::string blob_name = HDF5InputFile::dataset_name(HDF5InputFile::blobs);

// The overview and the frame windows' bounds: every measurement's lookups.
// A record that does not read ends its dataset there.
void walk_measurements(HDF5InputFile& file, RecordingGaps& gaps) {
    const uint32_t measurements = file.measurement_count();
    bool regions = true, blob_starts = true;
    for (uint32_t m = 0; m < measurements; ++m) {
        if (!file.first_frame_of_measurement(m)) {
            gaps.limit_records(map_name, m);
            return;
        }
        file.frames_in_measurement(m);
        // Files of other writers may hold fewer regions than measurements.
        if (regions && m < file.record_count(HDF5InputFile::meas_roi) && !file.measurement_roi(m)) {
            gaps.limit_records(roi_name, m);
            regions = false;
        }
        // The histogram's blob range of the measurement.
        if (blob_starts && m < file.record_count(HDF5InputFile::map_meas_to_blob_index) &&
            file.read_u64(HDF5InputFile::map_meas_to_blob_index, m, 2).empty()) {
            gaps.limit_records(blob_map_name, m);
            blob_starts = false;
        }
    }
}

// Per-frame histograms look up each frame's measurement.
void walk_frames(HDF5InputFile& file, RecordingGaps& gaps) {
    const uint32_t frames = file.frame_count();
    for (uint32_t f = 0; f < frames; ++f)
        if (!file.measurement_of_frame(f)) {
            gaps.limit_records(frame_name, f);
            return;
        }
}

void walk_blobs(HDF5InputFile& file, RecordingGaps& gaps) {
    const uint64_t count = file.blob_count();
    for (uint64_t start = 0; start < count; start += records_per_read) {
        const uint64_t n = std::min(records_per_read, count - start);
        if (file.read_blobs(HDF5InputFile::blobs, start, n).size() != n) {
            gaps.limit_records(blob_name, start);
            return;
        }
    }
}

// Frame windows and the TIFF export read images whole, in any order.
void walk_images(HDF5InputFile& file, RecordingGaps& gaps, const RecordingWalkReport& report) {
    const uint64_t images = file.image_count();
    if (report) report({RecordingWalkProgress::reading, 0, images});
    for (uint64_t i = 0; i < images; ++i) {
        file.image_info(i);
        if (!file.read_image(i)) gaps.add_unreadable(file.image_name(i));
        if (report) report({RecordingWalkProgress::reading, i + 1, images});
    }
}

// A file shorter than its superblock says it is was cut by another program
// (or a copy that stopped short): HDF5 refuses it, which the user should
// hear in these words.
std::string cut_short(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    unsigned char start[superblock_bytes] = {};
    struct stat info {};
    const bool read = ::pread(fd, start, sizeof start, 0) > 0 && ::fstat(fd, &info) == 0;
    ::close(fd);
    const auto superblock = read ? read_superblock(start, sizeof start) : std::nullopt;
    // An end past any file's size is a damaged superblock, not a cut file.
    if (!superblock || superblock->base_address != 0 || superblock->end_of_file <= uint64_t(info.st_size) ||
        superblock->end_of_file > uint64_t(std::numeric_limits<off_t>::max()))
        return {};
    return "it is shorter than its recording left it (" + std::to_string(info.st_size) + " of " +
           std::to_string(superblock->end_of_file) +
           " bytes): it was cut, by another program or a copy that "
           "stopped short";
}

} // namespace

std::string RecordingWalkProgress::to_line() const {
    char line[80];
    std::snprintf(line, sizeof line, "progress %d %" PRIu64 " %" PRIu64, stage, done, total);
    return line;
}

std::optional<RecordingWalkProgress> RecordingWalkProgress::from_line(const std::string& line) {
    RecordingWalkProgress progress;
    int end = 0;
    if (std::sscanf(line.c_str(), "progress %d %" SCNu64 " %" SCNu64 "%n", &progress.stage, &progress.done,
                    &progress.total, &end) != 3 ||
        size_t(end) != line.size())
        return std::nullopt;
    if ((progress.stage != describing && progress.stage != reading) || progress.done > progress.total)
        return std::nullopt;
    return progress;
}

RecordingWalkResult walk_recording(const std::string& path, const RecordingWalkReport& report) {
    RecordingWalkResult result;
    // A recording killed in the last step of a flush: that flush is
    // completed first, as HDF5 alone would read a half-written index.
    const InterruptedCommitOutcome interrupted = complete_interrupted_commit(path);
    switch (interrupted.state) {
    case InterruptedCommit::being_recorded:
        result.being_recorded = true;
        result.problem =
            "it is being recorded now (in this or another program); open it once the recording has "
            "stopped";
        return result;
    case InterruptedCommit::held_by_another:
        result.problem =
            "its recording ended in the middle of writing, and another program has it open, so that "
            "the writing cannot be completed now (" +
            recording_file::error_text(interrupted.error) + ")";
        return result;
    case InterruptedCommit::cannot_complete:
        result.problem =
            "its recording ended in the middle of writing and the file cannot be written to "
            "complete it: " +
            std::generic_category().message(interrupted.error);
        return result;
    case InterruptedCommit::not_its_journal:
        result.problem =
            "it ends with a journal of an interrupted recording that does not belong to this file; "
            "the file was left as it is";
        return result;
    case InterruptedCommit::none:
    case InterruptedCommit::completed: break;
    }
    if (const std::string cut = cut_short(path); !cut.empty()) {
        result.problem = cut;
        return result;
    }
    HDF5InputFile file;
    // The reader's own opening: the listing, the look-ups a cut listing
    // needs, every member's description and the root's attributes.
    HDF5InputFile::OpenProgress described;
    if (report)
        described = [&report](HDF5InputFile::OpenStep step, uint64_t done, uint64_t members) {
            if (step == HDF5InputFile::OpenStep::describing)
                report({RecordingWalkProgress::describing, done, members});
        };
    if (!file.open(path, RecordingGaps(), described)) {
        const int held = file.lock_error();
        result.being_recorded = held == recording_file::being_recorded;
        if (result.being_recorded)
            result.problem =
                "it is being recorded now (in this or another program); open it once the recording "
                "has stopped";
        else if (held != 0)
            result.problem = "it cannot be had for reading: " + recording_file::error_text(held);
        else
            result.problem = "it cannot be opened as an HDF5 file";
        return result;
    }
    for (const std::string& member : file.unreadable_members()) result.gaps.add_unreadable(member);
    if (!file.root_attributes_readable()) {
        result.problem = "its attributes cannot be read";
        return result;
    }
    if (!file.has_records(HDF5InputFile::frame_info)) {
        result.problem = "it holds no readable frame records";
        return result;
    }
    file.user_comment();
    walk_measurements(file, result.gaps);
    walk_frames(file, result.gaps);
    walk_blobs(file, result.gaps);
    walk_images(file, result.gaps, report);
    return result;
}
