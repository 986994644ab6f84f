/*
 * Opens one HDF5 file read-only for the object's lifetime and hands its contents back as plain
 * vectors, structs and strings. Each dataset read goes through read(), which takes the shape from
 * dims(), sizes a vector to it and lets HDF5 convert the stored values to the requested memory
 * type. The dataset methods call one another while already holding the lock, so the same thread
 * has to be able to take that lock repeatedly. Failures are folded into empty results, so a caller
 * who must tell a missing item from an empty one asks is_open() or has().
 */
#pragma once
// Reads a recorded file back through the HDF5 C interface, independent of the
// program's own writer: lengths, plain and compound records, raw images and
// root attributes. A missing file or dataset reads as empty. Every call holds
// the program's HDF5 lock, as all HDF5 calls of the program do.

#include "hdf5/HDF5Lock.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

class RecordingReadBack {
public:
    // The three 4-byte fields and the 2-byte adc take 14 bytes, normally padded to 16, so the
    // compound type is built from sizeof and HOFFSET, not from summed field sizes.
    struct FrameInfo {
        uint32_t idx, meas_idx, time_stamp;
        uint16_t adc;
    };
    struct Roi {
        uint32_t x, y, w, h;
    };
    struct Image {
        std::vector<hsize_t> dims;
        std::vector<uint16_t> pixels;
    };

    explicit RecordingReadBack(const QString& path) {
        HDF5Lock lock;
        // Stops HDF5 from printing its error stack when something probed here is absent; the
        // setting outlives this object.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file_ = H5Fopen(path.toLocal8Bit().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    }
    ~RecordingReadBack() {
        HDF5Lock lock;
        if (file_ >= 0) H5Fclose(file_);
    }
    // A copy would hold the same file id and close it a second time.
    RecordingReadBack(const RecordingReadBack&) = delete;
    RecordingReadBack& operator=(const RecordingReadBack&) = delete;

    bool is_open() const { return file_ >= 0; }

    bool has(const char* name) const {
        HDF5Lock lock;
        // H5Lexists gives 0 for absent and a negative value for an error; both count as not there.
        return is_open() && H5Lexists(file_, name, H5P_DEFAULT) > 0;
    }

    // Only one-dimensional datasets have a length here: a 4 by 8 image gives 0, just as a missing
    // dataset does.
    hsize_t length(const char* name) const {
        const std::vector<hsize_t> d = dims(name);
        return d.size() == 1 ? d[0] : 0;
    }

    std::vector<uint32_t> uint32s(const char* name) const { return read<uint32_t>(name, H5T_NATIVE_UINT32); }
    std::vector<uint64_t> uint64s(const char* name) const { return read<uint64_t>(name, H5T_NATIVE_UINT64); }

    std::vector<FrameInfo> frame_infos() const {
        HDF5Lock lock;
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(FrameInfo));
        // HDF5 matches compound members by name, so these strings must equal the names in the
        // file, whatever the order there.
        H5Tinsert(type, "Idx", HOFFSET(FrameInfo, idx), H5T_NATIVE_UINT32);
        H5Tinsert(type, "MeasIdx", HOFFSET(FrameInfo, meas_idx), H5T_NATIVE_UINT32);
        H5Tinsert(type, "TimeStamp", HOFFSET(FrameInfo, time_stamp), H5T_NATIVE_UINT32);
        H5Tinsert(type, "ADC", HOFFSET(FrameInfo, adc), H5T_NATIVE_UINT16);
        std::vector<FrameInfo> records = read<FrameInfo>("frameInfo", type);
        H5Tclose(type);
        return records;
    }

    std::vector<Roi> rois() const {
        HDF5Lock lock;
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Roi));
        H5Tinsert(type, "x", HOFFSET(Roi, x), H5T_NATIVE_UINT32);
        H5Tinsert(type, "y", HOFFSET(Roi, y), H5T_NATIVE_UINT32);
        H5Tinsert(type, "w", HOFFSET(Roi, w), H5T_NATIVE_UINT32);
        H5Tinsert(type, "h", HOFFSET(Roi, h), H5T_NATIVE_UINT32);
        std::vector<Roi> records = read<Roi>("measROI", type);
        H5Tclose(type);
        return records;
    }

    // Pixels converted to 16 bits, rows first.
    Image image(const char* name) const {
        Image result;
        result.dims = dims(name);
        result.pixels = read<uint16_t>(name, H5T_NATIVE_UINT16);
        return result;
    }

    std::string root_attribute(const char* name) const {
        HDF5Lock lock;
        if (!is_open()) return std::string();
        const hid_t attribute = H5Aopen_by_name(file_, "/", name, H5P_DEFAULT, H5P_DEFAULT);
        if (attribute < 0) return std::string();
        const hid_t type = H5Aget_type(attribute);
        // The buffer takes the attribute type's full stored size, so any padding bytes stay part
        // of the returned text.
        std::string text(H5Tget_size(type), '\0');
        if (H5Aread(attribute, type, &text[0]) < 0) text.clear();
        H5Tclose(type);
        H5Aclose(attribute);
        return text;
    }

private:
    std::vector<hsize_t> dims(const char* name) const {
        HDF5Lock lock;
        if (!has(name)) return {};
        const hid_t set = H5Dopen2(file_, name, H5P_DEFAULT);
        if (set < 0) return {};
        const hid_t space = H5Dget_space(set);
        // A negative rank, meaning an error, becomes 0; a scalar dataset also has rank 0, so both
        // read as empty.
        std::vector<hsize_t> d(size_t(std::max(0, H5Sget_simple_extent_ndims(space))));
        H5Sget_simple_extent_dims(space, d.data(), nullptr);
        H5Sclose(space);
        H5Dclose(set);
        return d;
    }

    template <class T>
    std::vector<T> read(const char* name, hid_t memory_type) const {
        HDF5Lock lock;
        const std::vector<hsize_t> d = dims(name);
        if (d.empty()) return {};
        hsize_t count = 1;
        // The result is flat: extents 4 and 8 give 32 values, and one extent of 0 makes the whole
        // count 0.
        for (hsize_t n : d) count *= n;
        std::vector<T> values(count);
        if (count == 0) return values;
        const hid_t set = H5Dopen2(file_, name, H5P_DEFAULT);
        if (H5Dread(set, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) values.clear();
        H5Dclose(set);
        return values;
    }

    hid_t file_ = -1;
};
