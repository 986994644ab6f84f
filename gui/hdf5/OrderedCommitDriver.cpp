#include "hdf5/OrderedCommitDriver.h"

#include "hdf5/OrderedFile.h"

#include <H5FDpublic.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

// The driver class grew fields after 1.10; this driver is written for
// 1.10's layout, and later versions record through HDF5's own driver.
#if !H5_VERSION_GE(1, 12, 0)
namespace {

// What the file-access list carries for the driver.
struct DriverInfo {
    OrderedCommitReport* report;
};

// HDF5's view of a file: its public part first, as the interface requires.
struct DriverFile {
    H5FD_t pub;
    OrderedFile* file;
    int fd;                      // handed out by get_handle
    OrderedCommitReport* report; // may be null
};
// HDF5 hands the driver back its own `pub`, which the driver turns into the
// whole; that needs `pub` at the start of a standard-layout struct.
static_assert(std::is_standard_layout_v<DriverFile>);

OrderedFile& state(const H5FD_t* file) { return *reinterpret_cast<const DriverFile*>(file)->file; }

// A write that failed is noted for the file's owner. While the file closes
// it is reported to HDF5 as done: HDF5 1.10 cannot take a failed close back
// and keeps the file's id pointing at freed memory, which its clean-up at
// exit then closes again. The file on disk keeps what the last commit that
// went through left, which is readable.
herr_t fail(H5FD_t* handle, int error) {
    OrderedCommitReport* report = reinterpret_cast<DriverFile*>(handle)->report;
    if (!report) return -1;
    if (report->error == 0) report->error = error;
    return report->closing ? 0 : -1;
}

herr_t outcome(H5FD_t* handle, bool ok) { return ok ? 0 : fail(handle, errno != 0 ? errno : EIO); }

// The end of a flush, and of the file.
herr_t commit(H5FD_t* handle) { return outcome(handle, state(handle).commit()); }

constexpr haddr_t max_address = haddr_t(std::numeric_limits<off_t>::max()) - 1;

H5FD_t* refuse_open(OrderedCommitReport* report, int error, int fd) {
    if (report) report->error = error;
    if (fd >= 0) ::close(fd);
    return nullptr;
}

H5FD_t* open_file(const char* name, unsigned flags, hid_t access, haddr_t maxaddr) {
    const auto* info = static_cast<const DriverInfo*>(H5Pget_driver_info(access));
    OrderedCommitReport* report = info ? info->report : nullptr;
    if (!name || !*name || maxaddr == 0 || maxaddr == HADDR_UNDEF || maxaddr > max_address) return nullptr;
    const bool writable = flags & H5F_ACC_RDWR;
    int mode = writable ? O_RDWR : O_RDONLY;
    if (flags & H5F_ACC_CREAT) mode |= O_CREAT;
    if (flags & H5F_ACC_EXCL) mode |= O_EXCL;
    const int fd = ::open(name, mode | O_CLOEXEC, 0666);
    if (fd < 0) return refuse_open(report, errno, -1);
    if ((flags & H5F_ACC_TRUNC) && ::ftruncate(fd, 0) != 0) return refuse_open(report, errno, fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return refuse_open(report, errno, fd);
    // HDF5 tries an open without creating first: its failure is not this one's.
    if (report) report->error = 0;
    auto file = std::make_unique<DriverFile>();
    file->file = new OrderedFile(fd, haddr_t(status.st_size), status.st_dev, status.st_ino);
    file->fd = fd;
    file->report = report;
    return &file.release()->pub;
}

herr_t close_file(H5FD_t* handle) {
    std::unique_ptr<DriverFile> file(reinterpret_cast<DriverFile*>(handle));
    std::unique_ptr<OrderedFile> owned(file->file);
    return commit(handle);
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

herr_t flush_file(H5FD_t* file, hid_t, hbool_t) { return commit(file); }

herr_t truncate_file(H5FD_t* file, hid_t, hbool_t) { return outcome(file, state(file).truncate()); }

// The file's owner locks it on a descriptor of its own (RecordingLock),
// before anything cuts it; HDF5's locking is switched off for it.
herr_t lock_file(H5FD_t*, hbool_t) { return 0; }
herr_t unlock_file(H5FD_t*) { return 0; }

H5FD_class_t make_class() {
    H5FD_class_t c{};
    c.name = "ordered_commit";
    c.maxaddr = max_address;
    // HDF5 copies the access list's driver information bytewise.
    c.fapl_size = sizeof(DriverInfo);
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

bool use_ordered_commit_driver(hid_t file_access, OrderedCommitReport* report) {
    const hid_t driver = driver_id();
    const DriverInfo info{report};
    return driver >= 0 && H5Pset_driver(file_access, driver, &info) >= 0;
}
#else
bool use_ordered_commit_driver(hid_t, OrderedCommitReport*) { return false; }
#endif

void set_ordered_commit_write_observer(void (*observer)()) { set_disk_write_observer(observer); }
void set_ordered_commit_write_fault(int (*fault)()) { set_disk_write_fault(fault); }
