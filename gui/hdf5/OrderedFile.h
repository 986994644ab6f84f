#pragma once
// The state of one file written through the ordered-commit driver.

#include "hdf5/DiskFile.h"
#include "hdf5/HeldWrite.h"
#include "hdf5/WrittenRanges.h"

#include <hdf5.h>

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// A file whose writes into what the last flush left on disk are held until
// the next flush ends, then journalled and written in place.
class OrderedFile {
public:
    OrderedFile(int fd, haddr_t size, dev_t device, ino_t inode)
        : disk_(fd), size_(size), disk_size_(size), committed_(size), device_(device), inode_(inode) {
        written_.add({0, size});
    }

    int fd() const { return disk_.fd(); }
    haddr_t eoa() const { return eoa_; }
    void set_eoa(haddr_t eoa) { eoa_ = eoa; }
    haddr_t eof() const { return size_; }
    bool same_file(const OrderedFile& other) const { return device_ == other.device_ && inode_ == other.inode_; }

    // What the flush before left on disk is only rewritten at the commit;
    // anything else (new space, and space never written) goes to the disk
    // now, so that it is there before anything the commit writes points
    // at it.
    bool write(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size);

    bool read(haddr_t address, unsigned char* bytes, size_t size) const;

    // The file takes the size HDF5 gives it; a cut below what the flush
    // before refers to waits for the commit.
    bool truncate();

    // Writes the held bytes to the journal, then in place, then cuts the
    // journal off; the end of a flush.
    bool commit();

private:
    bool write_fresh(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size);
    bool write_gathered();
    bool write_journal();
    static void cut_out(std::map<haddr_t, HeldWrite>& writes, ByteRange range);
    static void put(std::map<haddr_t, HeldWrite>& writes, H5FD_mem_t type, haddr_t address,
                    const unsigned char* bytes, size_t size);
    static void overlay(const std::map<haddr_t, HeldWrite>& writes, haddr_t address, unsigned char* bytes,
                        size_t size);

    static constexpr size_t gathered_write_limit = 64 * 1024;
    static constexpr size_t gathered_bytes_limit = 4 * 1024 * 1024;

    DiskFile disk_;
    haddr_t eoa_ = 0;
    haddr_t size_;      // as HDF5 sees it
    haddr_t disk_size_; // on disk
    // The end of the file at the last commit: what lies past it is new.
    haddr_t committed_;
    std::map<haddr_t, HeldWrite> held_;
    // New-space writes not yet on disk (gathered small ones).
    std::map<haddr_t, HeldWrite> fresh_;
    size_t fresh_bytes_ = 0;
    WrittenRanges written_;
    dev_t device_;
    ino_t inode_;
};
