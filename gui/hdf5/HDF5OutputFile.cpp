#include "hdf5/HDF5OutputFile.h"

#include "hdf5/HDF5Lock.h"
#include "hdf5/OrderedCommitDriver.h"

#include <H5DOpublic.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

namespace {

// Scalar fixed-length string of exactly the text's length (no terminating
// zero stored); HDF5 refuses a size of 0, so an empty text takes one byte.
void write_string_attribute(H5::H5Object& object, const std::string& name, const std::string& text) {
    H5::StrType type(H5::PredType::C_S1, std::max<size_t>(text.size(), 1));
    type.setStrpad(H5T_STR_NULLTERM);
    H5::DataSpace scalar(H5S_SCALAR);
    H5::Attribute attribute = object.createAttribute(name, type, scalar);
    const std::string stored = text.empty() ? std::string(1, '\0') : text;
    attribute.write(type, stored.data());
}

// Each batch is written once and never read back: no chunk cache.
H5::DSetAccPropList no_chunk_cache() {
    H5::DSetAccPropList access;
    access.setChunkCache(0, 0, H5D_CHUNK_CACHE_W0_DEFAULT);
    return access;
}

// HDF5's default weight of chunk preemption; the file-level call takes no
// "default" marker.
constexpr double default_preemption = 0.75;

// A recording adds an image dataset and a name to the root group for every
// frame. HDF5's cache, left to itself, fills with the headers of recent
// images, whose decoded forms take several times their size on disk, up to
// its maximum. So it starts small and grows only to take a large entry, and
// entries not used for a few thousand accesses leave it; what the recording
// keeps using (the root group's name index and heap blocks on the path of
// new names, the record datasets) stays.
void bound_metadata_cache(hid_t file_access) {
    H5AC_cache_config_t config{};
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (H5Pget_mdc_config(file_access, &config) < 0) return;
    config.set_initial_size = true;
    config.initial_size = 8 << 20;
    config.min_size = 1 << 20;
    // HDF5's upper limit.
    config.max_size = 128 << 20;
    config.incr_mode = H5C_incr__off;
    config.flash_incr_mode = H5C_flash_incr__add_space;
    config.decr_mode = H5C_decr__age_out;
    config.epoch_length = 2000;
    config.epochs_before_eviction = 3;
    H5Pset_mdc_config(file_access, &config);
}

constexpr hsize_t metadata_block_size = 64 * 1024;

// The root group takes a name for every frame. HDF5's original group
// keeps all names in one heap that is rewritten whole when it changes and
// outgrows the metadata cache at some 3.8 million frames, after which each
// new name costs a rewrite of well over 100 MiB. The group indexed by name
// (a B-tree over a heap of small blocks, "dense" link storage, readable by
// HDF5 1.8 and later) touches a few small blocks per name at any size.
H5::FileCreatPropList indexed_root_group() {
    H5::FileCreatPropList creation;
    H5Pset_link_phase_change(creation.getId(), 0, 0);
    return creation;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

} // namespace

HDF5OutputFile::~HDF5OutputFile() {
    HDF5Lock lock;
    try {
        datasets_.clear();
        image_space_.reset();
    } catch (const H5::Exception&) {
    }
    close();
}

std::string HDF5OutputFile::failure_reason() const {
    return report_.error != 0 ? recording_file::error_text(report_.error) : std::string();
}

namespace {
std::atomic<bool> hdf5_driver_for_tests{false};
} // namespace

bool HDF5OutputFile::journalled() {
#ifdef ZK_RECORDING_JOURNAL
    return !hdf5_driver_for_tests.load();
#else
    return false;
#endif
}

void HDF5OutputFile::use_hdf5_driver_for_tests(bool on) { hdf5_driver_for_tests = on; }

bool HDF5OutputFile::still_ours() {
    const int lost = watch_.check();
    if (lost != 0 && report_.error == 0) report_.error = lost;
    return lost == 0;
}

bool HDF5OutputFile::has_room(uint64_t bytes, uint64_t reserve) {
    hsize_t size = 0;
    if (H5Fget_filesize(file_->getId(), &size) < 0) return false;
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    rlimit r{};
    if (getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = r.rlim_cur;
    const uint64_t file_limit = limit;
    struct statvfs disk {};
    if (statvfs(path_.c_str(), &disk) == 0)
        limit = std::min<uint64_t>(limit, size + uint64_t(disk.f_bavail) * disk.f_frsize);
    if (size + bytes + reserve <= limit) return true;
    // Refused as the system would refuse the write.
    if (report_.error == 0) report_.error = size + bytes + reserve > file_limit ? EFBIG : ENOSPC;
    return false;
}

void HDF5OutputFile::create(const std::string& path) {
    HDF5Lock lock;
    if (file_) close();
    path_ = path;
    report_.error = 0;
    // Before HDF5 cuts the file: a file that another recording writes, or
    // that another program (the viewer) has open, is left as it is.
    lock_ = RecordingLock(path, RecordingLock::Mode::record);
    if (!lock_.held()) {
        report_.error = lock_.error();
        lock_ = RecordingLock();
        return;
    }
    watch_ = WrittenFileWatch(path, lock_.fd());
    try {
        H5::FileAccPropList access;
        access.setCache(0, 0, 0, default_preemption);
        // The indexed group needs HDF5 1.8's format; nothing of 1.10's, which
        // older readers could not read.
        H5Pset_libver_bounds(access.getId(), H5F_LIBVER_V18, H5F_LIBVER_V18);
        // HDF5 places small metadata (each image's header) in blocks of this
        // size and keeps every remnant too small for the next one in memory
        // for good: with its 2 KiB default, a remnant every few frames, some
        // 55 MB a million frames of 32 x 32. Not part of the file's format.
        H5Pset_meta_block_size(access.getId(), metadata_block_size);
        // A recording killed at any moment keeps what its last flush held.
        if (journalled()) use_ordered_commit_driver(access.getId(), &report_);
        // The file is locked above, on a descriptor of its own; HDF5's lock
        // on its descriptor would only refuse that one.
        H5Pset_file_locking(access.getId(), false, true);
        bound_metadata_cache(access.getId());
        file_ = std::make_unique<H5::H5File>(path, H5F_ACC_TRUNC, indexed_root_group(), access);
    } catch (const H5::Exception&) {
        // The driver's reason, or the system's where HDF5 refused itself.
        if (report_.error == 0) report_.error = errno;
        file_.reset();
        lock_ = RecordingLock();
        return;
    }
    set_root_attribute("Date", utc_now());
}

bool HDF5OutputFile::set_root_attribute(const std::string& name, const std::string& text) {
    HDF5Lock lock;
    if (!file_) return false;
    try {
        H5::Group root = file_->openGroup("/");
        write_string_attribute(root, name, text);
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

int HDF5OutputFile::create_dataset(const std::string& name, const H5::DataType& type, const char* description) {
    HDF5Lock lock;
    if (!file_) return -1;
    try {
        const hsize_t current = 0, maximum = H5S_UNLIMITED;
        H5::DataSpace space(1, &current, &maximum);
        H5::DSetCreatPropList creation;
        const hsize_t chunk = chunk_elements;
        creation.setChunk(1, &chunk);
        auto dataset = std::make_shared<H5::DataSet>(
            file_->createDataSet(name, type, space, creation, no_chunk_cache(), H5::LinkCreatPropList::DEFAULT));
        datasets_.push_back(dataset);
        if (description) write_string_attribute(*dataset, "Description", description);
        return int(datasets_.size() - 1);
    } catch (const H5::Exception&) {
        return -1;
    }
}

int HDF5OutputFile::create_dataset_uint32(const std::string& name, const char* description) {
    return create_dataset(name, H5::PredType::NATIVE_UINT32, description);
}
int HDF5OutputFile::create_dataset_uint64(const std::string& name, const char* description) {
    return create_dataset(name, H5::PredType::NATIVE_UINT64, description);
}
int HDF5OutputFile::create_dataset_frame_info(const std::string& name, const char* description) {
    return create_dataset(name, HDF5Types::frame_info(), description);
}
int HDF5OutputFile::create_dataset_roi(const std::string& name, const char* description) {
    return create_dataset(name, HDF5Types::roi(), description);
}
int HDF5OutputFile::create_dataset_blob(const std::string& name, const char* description) {
    return create_dataset(name, HDF5Types::blob(), description);
}

bool HDF5OutputFile::append_records(int index, const H5::DataType& type, const void* records, size_t count) {
    HDF5Lock lock;
    if (index < 0 || size_t(index) >= datasets_.size()) return false;
    if (count == 0) return true;
    // A batch may start a new chunk, which takes its whole size on disk.
    if (!has_room(std::max<uint64_t>(count, chunk_elements) * type.getSize(), metadata_reserve)) return false;
    return H5DOappend(datasets_[size_t(index)]->getId(), H5P_DEFAULT, 0, count, type.getId(), records) >= 0;
}

bool HDF5OutputFile::append(int index, const uint32_t* records, size_t count) {
    return append_records(index, H5::PredType::NATIVE_UINT32, records, count);
}
bool HDF5OutputFile::append(int index, const uint64_t* records, size_t count) {
    return append_records(index, H5::PredType::NATIVE_UINT64, records, count);
}
bool HDF5OutputFile::append(int index, const HDF5Types::FrameInfo* records, size_t count) {
    return append_records(index, HDF5Types::frame_info(), records, count);
}
bool HDF5OutputFile::append(int index, const HDF5Types::ROI* records, size_t count) {
    return append_records(index, HDF5Types::roi(), records, count);
}
bool HDF5OutputFile::append(int index, const HDF5Types::Blob* records, size_t count) {
    return append_records(index, HDF5Types::blob(), records, count);
}

int HDF5OutputFile::write_image(const std::string& name, unsigned width, unsigned height, const uint8_t* pixels) {
    return write_image(name, width, height, H5::PredType::NATIVE_UINT8, pixels);
}
int HDF5OutputFile::write_image(const std::string& name, unsigned width, unsigned height, const uint16_t* pixels) {
    return write_image(name, width, height, H5::PredType::NATIVE_UINT16, pixels);
}

int HDF5OutputFile::write_image(const std::string& name, unsigned width, unsigned height, const H5::PredType& type,
                                const void* pixels) {
    HDF5Lock lock;
    if (!file_) return -1;
    if (!has_room(uint64_t(width) * height * type.getSize(), image_reserve)) return -1;
    try {
        if (!image_space_ || width != image_width_ || height != image_height_) {
            const hsize_t dims[2] = {height, width};
            image_space_ = std::make_unique<H5::DataSpace>(2, dims);
            image_width_ = width;
            image_height_ = height;
        }
        const hid_t dataset = H5Dcreate2(file_->getId(), name.c_str(), type.getId(), image_space_->getId(),
                                         H5P_DEFAULT, H5P_DEFAULT, no_chunk_cache().getId());
        if (dataset < 0) return -1;
        const bool written = H5Dwrite(dataset, type.getId(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pixels) >= 0;
        if (H5Dclose(dataset) < 0 || !written) return -1;
        return 0;
    } catch (const H5::Exception&) {
        return -1;
    }
}

bool HDF5OutputFile::flush() {
    HDF5Lock lock;
    if (!file_) return false;
    if (!still_ours()) return false;
    if (H5Fflush(file_->getId(), H5F_SCOPE_LOCAL) < 0) return false;
    watch_.remember();
    return true;
}

void HDF5OutputFile::release_free_memory() {
    {
        HDF5Lock lock;
        H5garbage_collect();
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void HDF5OutputFile::close_datasets() {
    HDF5Lock lock;
    for (auto& dataset : datasets_) {
        try {
            dataset->close();
        } catch (const H5::Exception&) {
        }
    }
    datasets_.clear();
}

bool HDF5OutputFile::close() {
    HDF5Lock lock;
    if (!file_) return true;
    close_datasets();
    // A file that lost its name is still closed (a moved one stays whole at
    // its new place); the close then fails with the reason.
    const bool ours = still_ours();
    // A failed write of the close is told apart from an earlier one, whose
    // reason is kept. The driver lets HDF5 end the file even then.
    const int earlier = report_.error;
    report_.error = 0;
    report_.closing = true;
    bool closed = true;
    try {
        file_->close();
    } catch (const H5::Exception&) {
        closed = false;
    }
    report_.closing = false;
    const bool ok = ours && closed && report_.error == 0;
    if (earlier != 0) report_.error = earlier;
    // After HDF5's last write.
    lock_ = RecordingLock();
    if (closed) {
        file_.reset();
    } else {
        // HDF5 1.10 leaves a file whose close failed half freed: closing it
        // again (the object's destructor would) crashes, so the object is
        // let go without that.
        (void)file_.release();
    }
    return ok;
}
