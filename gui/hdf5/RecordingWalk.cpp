#include "hdf5/RecordingWalk.h"

#include "hdf5/HDF5Compat.h"
#include "hdf5/HDF5InputFile.h"
#include "hdf5/HDF5Lock.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// As many records a read as the histogram builder takes at most.
constexpr uint64_t records_per_read = 65536;

std::string numbered(const char* what, uint64_t index) { return what + std::to_string(index + 1); }

// The overview and the frame windows' bounds: every measurement's lookups.
std::string walk_measurements(HDF5InputFile& file) {
    const uint32_t measurements = file.measurement_count();
    for (uint32_t m = 0; m < measurements; ++m) {
        // The map lists this measurement, so its entry must read.
        if (!file.first_frame_of_measurement(m))
            return "the first frame of " + numbered("measurement ", m) + " cannot be read";
        file.frames_in_measurement(m);
        // Files of other writers may hold fewer regions than measurements.
        file.measurement_roi(m);
        // The histogram's blob range of the measurement.
        file.read_u64(HDF5InputFile::map_meas_to_blob_index, m, 2);
    }
    return {};
}

// Per-frame histograms look up each frame's measurement.
std::string walk_frames(HDF5InputFile& file) {
    const uint32_t frames = file.frame_count();
    for (uint32_t f = 0; f < frames; ++f)
        if (!file.measurement_of_frame(f)) return "the record of " + numbered("frame ", f) + " cannot be read";
    return {};
}

std::string walk_blobs(HDF5InputFile& file) {
    const uint64_t count = file.blob_count();
    for (uint64_t start = 0; start < count; start += records_per_read) {
        const uint64_t n = std::min(records_per_read, count - start);
        if (file.read_blobs(HDF5InputFile::blobs, start, n).size() != n)
            return "the blob records from " + numbered("", start) + " on cannot be read";
    }
    return {};
}

// Frame windows and the TIFF export read images whole, in any order.
std::string walk_images(HDF5InputFile& file) {
    const uint64_t count = file.image_count();
    for (uint64_t i = 0; i < count; ++i) {
        file.image_info(i);
        if (!file.read_image(i)) return numbered("raw image ", i) + " cannot be read";
    }
    return {};
}

herr_t note_name(hid_t, const char* name, const H5L_info2_t*, void* names) {
    try {
        static_cast<std::vector<std::string>*>(names)->push_back(name);
        return 0;
    } catch (...) {
        return -1; // no exception may cross HDF5
    }
}

// The reader passes over what it cannot list or open: a damaged root group
// reads as a recording without contents, a damaged image as one image
// fewer. Here both count as damage. When the reader kept every raw image it
// has opened each one, and only the other members are opened here (a
// recording may hold tens of thousands of images).
std::string walk_structure(const std::string& path, const HDF5InputFile& reader) {
    HDF5Lock lock;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) return "it cannot be opened as an HDF5 file";
    std::vector<std::string> names;
    hsize_t index = 0;
    std::string problem;
    if (H5Literate2(file, H5_INDEX_NAME, H5_ITER_INC, &index, note_name, &names) < 0)
        problem = "the list of its contents cannot be read";
    const auto is_image = [](const std::string& name) { return name.compare(0, 7, "rawimg_") == 0; };
    const bool images_kept = uint64_t(std::count_if(names.begin(), names.end(), is_image)) == reader.image_count();
    for (size_t i = 0; i < names.size() && problem.empty(); ++i) {
        if (images_kept && is_image(names[i])) continue;
        H5O_info2_t info;
        if (H5Oget_info_by_name3(file, names[i].c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
            problem = "its member \"" + names[i] + "\" cannot be read";
    }
    H5Fclose(file);
    return problem;
}

} // namespace

std::string walk_recording(const std::string& path) {
    HDF5InputFile file;
    if (!file.open(path)) return "it cannot be opened as an HDF5 file";
    if (std::string problem = walk_structure(path, file); !problem.empty()) return problem;
    file.user_comment();
    for (auto walk : {walk_measurements, walk_frames, walk_blobs, walk_images})
        if (std::string problem = walk(file); !problem.empty()) return problem;
    return {};
}
