#include "hdf5/OrderedCommitDriver.h"

#include "hdf5/OrderedFile.h"

#include <H5FDpublic.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>

// The driver class grew fields after 1.10; this driver is written for
// 1.10's layout, and later versions record through HDF5's own driver.
#if !H5_VERSION_GE(1, 12, 0)
namespace {

// HDF5's view of a file: its public part first, as the interface requires.
struct DriverFile {
    H5FD_t pub;
    OrderedFile* file;
    int fd;          // handed out by get_handle
    int* error_sink; // takes the error number of a failed write, when 0
    bool closing;    // failed writes are reported to HDF5 as done
};

// The error number of the last failed open on this thread.
thread_local int open_error = 0;

OrderedFile& state(const H5FD_t* file) { return *reinterpret_cast<const DriverFile*>(file)->file; }

// A write that failed is noted for the file's owner. While the file closes
// it is reported to HDF5 as done: HDF5 1.10 cannot take a failed close back
// and keeps the file's id pointing at freed memory, which its clean-up at
// exit then closes again. The file on disk keeps what the last commit that
// went through left, which is readable.
herr_t outcome(H5FD_t* handle, bool ok) {
    if (ok) return 0;
    auto* file = reinterpret_cast<DriverFile*>(handle);
    const int error = errno != 0 ? errno : EIO;
    if (file->error_sink && *file->error_sink == 0) *file->error_sink = error;
    return file->closing ? 0 : -1;
}

// The driver's view of an open file of HDF5, or null when the file is not
// open through this driver.
DriverFile* driver_file(hid_t file, hid_t driver) {
    const hid_t access = H5Fget_access_plist(file);
    if (access < 0) return nullptr;
    const bool ours = H5Pget_driver(access) == driver;
    H5Pclose(access);
    void* handle = nullptr;
    if (!ours || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle) return nullptr;
    // get_handle hands out the address of the fd member.
    return reinterpret_cast<DriverFile*>(static_cast<char*>(handle) - offsetof(DriverFile, fd));
}

constexpr haddr_t max_address = haddr_t(std::numeric_limits<off_t>::max()) - 1;

H5FD_t* open_file(const char* name, unsigned flags, hid_t, haddr_t maxaddr) {
    if (!name || !*name || maxaddr == 0 || maxaddr == HADDR_UNDEF || maxaddr > max_address) return nullptr;
    int mode = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
    if (flags & H5F_ACC_TRUNC) mode |= O_TRUNC;
    if (flags & H5F_ACC_CREAT) mode |= O_CREAT;
    if (flags & H5F_ACC_EXCL) mode |= O_EXCL;
    const int fd = ::open(name, mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        open_error = errno;
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        open_error = errno;
        ::close(fd);
        return nullptr;
    }
    open_error = 0;
    auto file = std::make_unique<DriverFile>();
    file->file = new OrderedFile(fd, haddr_t(info.st_size), info.st_dev, info.st_ino);
    file->fd = fd;
    file->error_sink = nullptr;
    file->closing = false;
    return &file.release()->pub;
}

herr_t close_file(H5FD_t* handle) {
    std::unique_ptr<DriverFile> file(reinterpret_cast<DriverFile*>(handle));
    std::unique_ptr<OrderedFile> state(file->file);
    return outcome(handle, state->commit());
}

int compare_files(const H5FD_t* a, const H5FD_t* b) {
    if (state(a).same_file(state(b))) return 0;
    return a < b ? -1 : 1;
}

herr_t query_features(const H5FD_t*, unsigned long* flags) {
    // No metadata accumulator: it would merge writes of different kinds
    // into one, which this driver must order.
    if (flags) *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_DATA_SIEVE | H5FD_FEAT_AGGREGATE_SMALLDATA;
    return 0;
}

haddr_t get_eoa(const H5FD_t* file, H5FD_mem_t) { return state(file).eoa(); }

herr_t set_eoa(H5FD_t* file, H5FD_mem_t, haddr_t address) {
    if (address > max_address) return -1;
    state(file).set_eoa(address);
    return 0;
}

haddr_t get_eof(const H5FD_t* file, H5FD_mem_t) { return state(file).eof(); }

herr_t get_handle(H5FD_t* file, hid_t, void** handle) {
    if (!handle) return -1;
    *handle = &reinterpret_cast<DriverFile*>(file)->fd;
    return 0;
}

herr_t read_bytes(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t address, size_t size, void* buffer) {
    if (address == HADDR_UNDEF || address + size > max_address) return -1;
    return state(file).read(address, static_cast<unsigned char*>(buffer), size) ? 0 : -1;
}

herr_t write_bytes(H5FD_t* file, H5FD_mem_t type, hid_t, haddr_t address, size_t size, const void* buffer) {
    if (address == HADDR_UNDEF || address + size > max_address) return -1;
    return outcome(file, state(file).write(type, address, static_cast<const unsigned char*>(buffer), size));
}

herr_t flush_file(H5FD_t* file, hid_t, hbool_t) { return outcome(file, state(file).commit()); }

herr_t truncate_file(H5FD_t* file, hid_t, hbool_t) { return outcome(file, state(file).truncate()); }

herr_t lock_file(H5FD_t* file, hbool_t exclusive) {
    if (::flock(state(file).fd(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
    // File systems without locks: as HDF5's own driver, carry on.
    return errno == ENOSYS ? 0 : -1;
}

herr_t unlock_file(H5FD_t* file) {
    if (::flock(state(file).fd(), LOCK_UN) == 0) return 0;
    return errno == ENOSYS ? 0 : -1;
}

H5FD_class_t make_class() {
    H5FD_class_t c{};
    c.name = "ordered_commit";
    c.maxaddr = max_address;
    c.fc_degree = H5F_CLOSE_WEAK;
    c.open = open_file;
    c.close = close_file;
    c.cmp = compare_files;
    c.query = query_features;
    c.get_eoa = get_eoa;
    c.set_eoa = set_eoa;
    c.get_eof = get_eof;
    c.get_handle = get_handle;
    c.read = read_bytes;
    c.write = write_bytes;
    c.flush = flush_file;
    c.truncate = truncate_file;
    c.lock = lock_file;
    c.unlock = unlock_file;
    const H5FD_mem_t map[] = H5FD_FLMAP_DICHOTOMY;
    std::copy(std::begin(map), std::end(map), std::begin(c.fl_map));
    return c;
}

} // namespace

namespace {
hid_t driver_id() {
    // Registered once for the process; HDF5 keeps the class.
    static const H5FD_class_t driver_class = make_class();
    static const hid_t driver = H5FDregister(&driver_class);
    return driver;
}
} // namespace

bool use_ordered_commit_driver(hid_t file_access) {
    const hid_t driver = driver_id();
    return driver >= 0 && H5Pset_driver(file_access, driver, nullptr) >= 0;
}

int ordered_commit_open_error() { return open_error; }

void ordered_commit_report_errors(hid_t file, int* sink) {
    if (DriverFile* f = driver_file(file, driver_id())) f->error_sink = sink;
}

void ordered_commit_closing(hid_t file) {
    if (DriverFile* f = driver_file(file, driver_id())) f->closing = true;
}
#else
bool use_ordered_commit_driver(hid_t) { return false; }
int ordered_commit_open_error() { return 0; }
void ordered_commit_report_errors(hid_t, int*) {}
void ordered_commit_closing(hid_t) {}
#endif

void set_ordered_commit_write_observer(void (*observer)()) { set_disk_write_observer(observer); }
void set_ordered_commit_write_fault(int (*fault)()) { set_disk_write_fault(fault); }
