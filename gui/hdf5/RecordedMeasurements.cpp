#include "hdf5/RecordedMeasurements.h"

#include "hdf5/HDF5Lock.h"

#include <hdf5.h>

namespace {

// Closes an HDF5 identifier at the end of its scope; the caller holds the
// lock.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

} // namespace

std::optional<uint64_t> recorded_measurements(const std::string& path) {
    HDF5Lock lock;
    // A missing file or dataset is an answer here, not an error to print.
    H5E_auto2_t print = nullptr;
    void* print_data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &print, &print_data);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    std::optional<uint64_t> count;
    {
        const Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        const Handle map(file.valid() ? H5Dopen2(file.get(), "mapMeasToFrameIndex", H5P_DEFAULT) : H5I_INVALID_HID,
                         H5Dclose);
        const Handle space(map.valid() ? H5Dget_space(map.get()) : H5I_INVALID_HID, H5Sclose);
        hsize_t length = 0;
        if (space.valid() && H5Sget_simple_extent_ndims(space.get()) == 1 &&
            H5Sget_simple_extent_dims(space.get(), &length, nullptr) == 1)
            count = length;
    }
    H5Eset_auto2(H5E_DEFAULT, print, print_data);
    return count;
}

QString lost_measurements_text(uint64_t finished, uint64_t recorded) {
    if (recorded >= finished) return QString();
    const uint64_t lost = finished - recorded;
    return QStringLiteral(
               "Measurements finished while recording: %1\nMeasurements in the file: %2\n"
               "The frames of %3 %4 did not reach the file.")
        .arg(finished)
        .arg(recorded)
        .arg(lost)
        .arg(lost == 1 ? QStringLiteral("measurement") : QStringLiteral("measurements"));
}
