/*
 * Wraps positioned system calls so that a read or write either covers the whole range or fails
 * with errno set. Writes and resizes first pass through two process-wide hooks, which can watch
 * them or make them fail; reads do not. The file offset is neither used nor moved.
 */
#include "hdf5/DiskFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<void (*)()> write_observer{nullptr};
std::atomic<int (*)()> write_fault{nullptr};

// False (errno set) when a test makes this write fail.
bool before_disk_write() {
    // The observer runs first, so it also sees the writes that the fault then fails.
    if (auto observer = write_observer.load()) observer();
    if (auto fault = write_fault.load()) {
        if (const int error = fault()) {
            errno = error;
            return false;
        }
    }
    return true;
}
} // namespace

// Passing null to either setter switches that hook off.
void set_disk_write_observer(void (*observer)()) { write_observer = observer; }
void set_disk_write_fault(int (*fault)()) { write_fault = fault; }

DiskFile::~DiskFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool DiskFile::write(haddr_t address, const unsigned char* bytes, size_t size) const {
    while (size > 0) {
        // Inside the loop, so a retry or the rest of a short write counts as a call of its own: if
        // 60 of 100 bytes are written, 40 follow at address + 60.
        if (!before_disk_write()) return false;
        const ssize_t written = ::pwrite(fd_, bytes, size, off_t(address));
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO; // nothing written and no reason given
        if (written <= 0) return false;
        bytes += written;
        address += haddr_t(written);
        size -= size_t(written);
    }
    return true;
}

bool DiskFile::read(haddr_t address, unsigned char* bytes, size_t size) const {
    while (size > 0) {
        const ssize_t got = ::pread(fd_, bytes, size, off_t(address));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            std::memset(bytes, 0, size);
            return true;
        }
        bytes += got;
        address += haddr_t(got);
        size -= size_t(got);
    }
    return true;
}

bool DiskFile::resize(haddr_t size) const {
    // A change of size counts as a write, so the hooks see it too.
    if (!before_disk_write()) return false;
    return ::ftruncate(fd_, off_t(size)) == 0;
}
