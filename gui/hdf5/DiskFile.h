#pragma once
// A file descriptor with whole reads and writes at an address: what the
// journalled driver and the journal's completion write through.

#include <hdf5.h>

#include <cstddef>

// For tests: called before every write system call made through a DiskFile.
void set_disk_write_observer(void (*observer)());
// For tests: called before every such write system call; a result other
// than 0 fails that call with this error number instead.
void set_disk_write_fault(int (*fault)());

class DiskFile {
public:
    // Owns the descriptor.
    explicit DiskFile(int fd) : fd_(fd) {}
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    int fd() const { return fd_; }
    bool write(haddr_t address, const unsigned char* bytes, size_t size) const;
    // Bytes past the end of the file read as zeros.
    bool read(haddr_t address, unsigned char* bytes, size_t size) const;
    bool resize(haddr_t size) const;

private:
    int fd_;
};
