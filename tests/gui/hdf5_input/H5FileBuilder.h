#pragma once
// Writes recording files for the viewer's tests with HDF5's C interface:
// the datasets a recording holds, each laid out as the test wants it, so
// that well-formed and crafted files come from the same few calls.

#include "hdf5/HDF5Types.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace h5test {

using Blob = HDF5Types::Blob;
using FrameInfo = HDF5Types::FrameInfo;
using ROI = HDF5Types::ROI;

// An identifier closed when it goes out of scope.
class Id {
public:
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Id() { reset(); }
    void reset() {
        if (id_ >= 0) close_(id_);
        id_ = -1;
    }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

class H5FileBuilder {
public:
    // Creates the file, replacing one that exists. Attributes beyond 64 KiB
    // need the newer object header format, which large_attributes selects.
    explicit H5FileBuilder(const std::string& path, bool large_attributes = false)
        : file_(create(path, large_attributes), H5Fclose), created_(file_.valid()) {}

    bool ok() const { return ok_ && created_; }
    hid_t file() const { return file_.get(); }
    // Finishes the file; the builder's destruction does the same.
    bool close() {
        const bool good = ok();
        file_.reset();
        return good;
    }

    // Any dataset: element type, dimensions, and the values (null: none
    // written, the storage is chunked so that huge sizes cost nothing).
    H5FileBuilder& dataset(const std::string& name, hid_t type, const std::vector<hsize_t>& dims, const void* values,
                           hid_t memory_type = -1) {
        const Id space(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose);
        const Id creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        if (!values) {
            std::vector<hsize_t> chunk(dims.size(), 1);
            H5Pset_chunk(creation.get(), int(chunk.size()), chunk.data());
        }
        const Id set(H5Dcreate2(file_.get(), name.c_str(), type, space.get(), H5P_DEFAULT, creation.get(),
                                H5P_DEFAULT),
                     H5Dclose);
        check(set.valid());
        if (values && set.valid())
            check(H5Dwrite(set.get(), memory_type < 0 ? type : memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >=
                  0);
        return *this;
    }

    // A raw image [height][width] stored in the file type given.
    template <class T>
    H5FileBuilder& image(const std::string& name, uint32_t width, uint32_t height, const std::vector<T>& pixels,
                         hid_t file_type, hid_t memory_type) {
        return dataset(name, file_type, {height, width}, pixels.data(), memory_type);
    }
    H5FileBuilder& image_u16(const std::string& name, uint32_t width, uint32_t height,
                             const std::vector<uint16_t>& pixels) {
        return image(name, width, height, pixels, H5T_STD_U16LE, H5T_NATIVE_UINT16);
    }

    H5FileBuilder& frame_info(const std::vector<FrameInfo>& records) {
        return dataset("frameInfo", HDF5Types::frame_info().getId(), {records.size()}, records.data());
    }
    H5FileBuilder& map_meas_to_frame_index(const std::vector<uint32_t>& entries) {
        return dataset("mapMeasToFrameIndex", H5T_NATIVE_UINT32, {entries.size()}, entries.data());
    }
    H5FileBuilder& map_meas_to_blob_index(const std::vector<uint64_t>& entries) {
        return dataset("mapMeasToBlobIndex", H5T_NATIVE_UINT64, {entries.size()}, entries.data());
    }
    H5FileBuilder& meas_roi(const std::vector<ROI>& records) {
        return dataset("measROI", HDF5Types::roi().getId(), {records.size()}, records.data());
    }
    H5FileBuilder& blobs(const std::vector<Blob>& records) {
        return dataset("blobs", HDF5Types::blob().getId(), {records.size()}, records.data());
    }

    // A scalar fixed-length string attribute of the root group.
    H5FileBuilder& root_attribute(const std::string& name, const std::string& text) {
        const Id type(H5Tcopy(H5T_C_S1), H5Tclose);
        H5Tset_size(type.get(), text.empty() ? 1 : text.size());
        const Id space(H5Screate(H5S_SCALAR), H5Sclose);
        const Id attribute(H5Acreate2(file_.get(), name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                           H5Aclose);
        check(attribute.valid());
        const std::string stored = text.empty() ? std::string(1, '\0') : text;
        if (attribute.valid()) check(H5Awrite(attribute.get(), type.get(), stored.data()) >= 0);
        return *this;
    }

    H5FileBuilder& group(const std::string& name) {
        const Id g(H5Gcreate2(file_.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        check(g.valid());
        return *this;
    }

private:
    static hid_t create(const std::string& path, bool large_attributes) {
        const Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
        if (large_attributes) H5Pset_libver_bounds(access.get(), H5F_LIBVER_V18, H5F_LIBVER_LATEST);
        return H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get());
    }
    void check(bool good) { ok_ = ok_ && good; }

    Id file_;
    bool created_;
    bool ok_ = true;
};

// The name the recorder gives the raw image of frame n.
inline std::string raw_image_name(uint32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "rawimg_%09u", frame);
    return name;
}

// Pixel (x, y) of raw image i of a standard recording.
inline uint16_t standard_pixel(uint32_t image, uint32_t x, uint32_t y) { return uint16_t(1000 * image + 16 * y + x); }

// The blobs of frame f of a standard recording: f % 4 of them, at x = f + k
// (k = 0, 1, ...) and y = k.
inline uint32_t standard_blobs_of_frame(uint32_t f) { return f % 4; }

// A well-formed recording: measurements starting at the frames given, one
// frameInfo record per frame, a region per measurement, the blobs above,
// and raw 16-bit images of width x height for the first `images` frames but
// those recorded without one.
struct StandardRecording {
    std::string comment = "standard recording";
    std::vector<uint32_t> measurement_starts = {0, 10, 25};
    uint32_t frames = 40;
    uint32_t images = 20;
    std::vector<uint32_t> frames_without_image;
    uint32_t width = 8, height = 6;
    bool with_blobs = true;

    // Measurement of frame f (all ones before the first measurement).
    uint32_t measurement_of(uint32_t f) const {
        uint32_t m = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < measurement_starts.size(); ++i)
            if (measurement_starts[i] <= f) m = i;
        return m;
    }
    std::vector<Blob> blob_records() const {
        std::vector<Blob> out;
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t k = 0; k < standard_blobs_of_frame(f); ++k) out.push_back({float(f + k), float(k), f});
        return out;
    }
    // Index of the first blob of frame f.
    uint64_t first_blob_of_frame(uint32_t f) const {
        uint64_t n = 0;
        for (uint32_t g = 0; g < f && g < frames; ++g) n += standard_blobs_of_frame(g);
        return n;
    }

    bool write(const std::string& path) const {
        H5FileBuilder b(path);
        b.root_attribute("Date", "2026-01-02 03:04:05").root_attribute("UserComment", comment);
        b.root_attribute("FormatVersion", "1.1");
        if (with_blobs) {
            std::vector<uint64_t> map;
            for (uint32_t start : measurement_starts) map.push_back(first_blob_of_frame(start));
            b.map_meas_to_blob_index(map).blobs(blob_records());
        }
        std::vector<FrameInfo> info;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t m = measurement_of(f);
            const uint32_t idx = m == 0xFFFFFFFFu ? f : f - measurement_starts[m];
            info.push_back({idx, m, 1000 * f, uint16_t(f), 0});
        }
        b.frame_info(info).map_meas_to_frame_index(measurement_starts);
        std::vector<ROI> rois;
        for (uint32_t m = 0; m < measurement_starts.size(); ++m) rois.push_back({m, 2 * m, width, height});
        b.meas_roi(rois);
        for (uint32_t i = 0; i < images; ++i) {
            if (std::find(frames_without_image.begin(), frames_without_image.end(), i) != frames_without_image.end())
                continue;
            std::vector<uint16_t> pixels;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) pixels.push_back(standard_pixel(i, x, y));
            b.image_u16(raw_image_name(i), width, height, pixels);
        }
        return b.close();
    }
};

// A file that stops half-way: the first `keep` bytes of a copy of source.
inline bool write_truncated_copy(const std::string& source, const std::string& path, uint64_t keep) {
    std::error_code error;
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return false;
    std::filesystem::resize_file(path, keep, error);
    return !error;
}

inline bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// Damage at a chosen place of a well-formed file: overwrites the bytes
// `skip` bytes past the first occurrence of `marker`.
inline bool overwrite_after(const std::string& path, const std::string& marker, size_t skip,
                            const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = content.find(marker);
    if (at == std::string::npos || at + skip + bytes.size() > content.size()) return false;
    file.seekp(std::streamoff(at + skip));
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

// Makes the file declare another byte offset for a member of a compound
// record type. HDF5 writes these types in version 1 of its datatype message:
// the member's name, zero-padded to a multiple of 8 bytes, then its offset
// in 4 little-endian bytes.
inline bool declare_member_offset(const std::string& path, const std::string& member, uint32_t offset) {
    const size_t padded = (member.size() + 8) / 8 * 8;
    const std::string bytes = {char(offset), char(offset >> 8), char(offset >> 16), char(offset >> 24)};
    return overwrite_after(path, member + std::string(1, '\0'), padded, bytes);
}

} // namespace h5test
