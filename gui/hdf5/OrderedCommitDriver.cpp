#include "hdf5/OrderedCommitDriver.h"

#include <H5FDpublic.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

std::atomic<void (*)()> write_observer{nullptr};

// A held write into the part of the file that the flush before refers to.
struct HeldWrite {
    H5FD_mem_t type;
    std::vector<unsigned char> bytes;
    haddr_t end(haddr_t start) const { return start + bytes.size(); }
};

using Range = std::pair<haddr_t, haddr_t>; // [first, second)

// The parts of a file that have ever been written, merged. A part never
// written holds nothing a reader could miss, whatever points at it.
class WrittenRanges {
public:
    void add(Range range) {
        if (range.first >= range.second) return;
        auto it = ranges_.upper_bound(range.first);
        if (it != ranges_.begin() && std::prev(it)->second >= range.first) --it;
        while (it != ranges_.end() && it->first <= range.second) {
            range.first = std::min(range.first, it->first);
            range.second = std::max(range.second, it->second);
            it = ranges_.erase(it);
        }
        ranges_.emplace(range.first, range.second);
    }

    void cut_from(haddr_t end) {
        auto it = ranges_.lower_bound(end);
        ranges_.erase(it, ranges_.end());
        if (!ranges_.empty() && ranges_.rbegin()->second > end) ranges_.rbegin()->second = end;
    }

    // The written parts of `range`, in order.
    std::vector<Range> within(Range range) const {
        std::vector<Range> parts;
        auto it = ranges_.upper_bound(range.first);
        if (it != ranges_.begin()) --it;
        for (; it != ranges_.end() && it->first < range.second; ++it) {
            const haddr_t from = std::max(range.first, it->first), to = std::min(range.second, it->second);
            if (from < to) parts.emplace_back(from, to);
        }
        return parts;
    }

private:
    std::map<haddr_t, haddr_t> ranges_; // first -> end
};

class DiskFile {
public:
    explicit DiskFile(int fd) : fd_(fd) {}
    ~DiskFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    int fd() const { return fd_; }

    bool write(haddr_t address, const unsigned char* bytes, size_t size) const {
        while (size > 0) {
            if (auto observer = write_observer.load()) observer();
            const ssize_t written = ::pwrite(fd_, bytes, size, off_t(address));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            address += haddr_t(written);
            size -= size_t(written);
        }
        return true;
    }

    // Bytes past the end of the file read as zeros.
    bool read(haddr_t address, unsigned char* bytes, size_t size) const {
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

    bool resize(haddr_t size) const {
        if (auto observer = write_observer.load()) observer();
        return ::ftruncate(fd_, off_t(size)) == 0;
    }

private:
    int fd_;
};

// The file's state beside HDF5's public part.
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
    bool write(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size) {
        const haddr_t end = address + size;
        haddr_t from = address;
        for (const Range& part : written_.within({address, std::min(end, committed_)})) {
            if (part.first > from && !disk_.write(from, bytes + (from - address), size_t(part.first - from)))
                return false;
            hold(type, part.first, bytes + (part.first - address), size_t(part.second - part.first));
            from = part.second;
        }
        if (from < end && !disk_.write(from, bytes + (from - address), size_t(end - from))) return false;
        written_.add({address, end});
        disk_size_ = std::max(disk_size_, end);
        size_ = std::max(size_, end);
        return true;
    }

    bool read(haddr_t address, unsigned char* bytes, size_t size) const {
        if (!disk_.read(address, bytes, size)) return false;
        const haddr_t end = address + size;
        auto it = held_.upper_bound(address);
        if (it != held_.begin()) --it;
        for (; it != held_.end() && it->first < end; ++it) {
            const haddr_t from = std::max(address, it->first), to = std::min(end, it->second.end(it->first));
            if (from < to) std::memcpy(bytes + (from - address), it->second.bytes.data() + (from - it->first), to - from);
        }
        return true;
    }

    // The file takes the size HDF5 gives it; a cut below what the flush
    // before refers to waits for the commit.
    bool truncate() {
        const haddr_t now = std::max(eoa_, committed_);
        if (now != disk_size_) {
            if (!disk_.resize(now)) return false;
            disk_size_ = now;
            written_.cut_from(now);
        }
        size_ = eoa_;
        return true;
    }

    bool commit();

private:
    void hold(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size);
    bool write_part(haddr_t start, const HeldWrite& write, Range part) const;
    bool write_except(haddr_t start, const HeldWrite& write, std::vector<Range> skipped) const;
    bool commit_heaps(const std::vector<std::pair<haddr_t, const HeldWrite*>>& heaps) const;

    DiskFile disk_;
    haddr_t eoa_ = 0;
    haddr_t size_;      // as HDF5 sees it
    haddr_t disk_size_; // on disk
    // The end of the file at the last commit: what lies past it is new.
    haddr_t committed_;
    std::map<haddr_t, HeldWrite> held_;
    WrittenRanges written_;
    dev_t device_;
    ino_t inode_;
};

void OrderedFile::hold(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size) {
    const haddr_t end = address + size;
    auto same = held_.find(address);
    if (same != held_.end() && same->second.bytes.size() == size) {
        same->second.type = type;
        std::memcpy(same->second.bytes.data(), bytes, size);
        return;
    }
    // Cut away what the new bytes cover of earlier held writes.
    auto it = held_.upper_bound(address);
    if (it != held_.begin() && std::prev(it)->second.end(std::prev(it)->first) > address) --it;
    while (it != held_.end() && it->first < end) {
        const haddr_t start = it->first;
        HeldWrite old = std::move(it->second);
        it = held_.erase(it);
        const haddr_t old_end = old.end(start);
        if (start < address)
            held_.emplace(start, HeldWrite{old.type, {old.bytes.begin(), old.bytes.begin() + (address - start)}});
        if (old_end > end) {
            held_.emplace(end, HeldWrite{old.type, {old.bytes.begin() + (end - start), old.bytes.end()}});
            break;
        }
    }
    held_.emplace(address, HeldWrite{type, {bytes, bytes + size}});
}

bool OrderedFile::write_part(haddr_t start, const HeldWrite& write, Range part) const {
    const haddr_t from = std::max(start, part.first), to = std::min(write.end(start), part.second);
    return from >= to || disk_.write(from, write.bytes.data() + (from - start), size_t(to - from));
}

bool OrderedFile::write_except(haddr_t start, const HeldWrite& write, std::vector<Range> skipped) const {
    std::sort(skipped.begin(), skipped.end());
    haddr_t from = start;
    for (const Range& skip : skipped) {
        if (!write_part(start, write, {from, skip.first})) return false;
        from = std::max(from, skip.second);
    }
    return write_part(start, write, {from, write.end(start)});
}

namespace heap {

// A local heap's prefix with 8-byte lengths and addresses: "HEAP", version,
// three reserved bytes, data size, offset of the free-list head, data
// address.
constexpr size_t prefix_size = 32;
constexpr uint64_t no_free_block = 1;
// A free block starts with the offset of the next one and its own size.
constexpr haddr_t free_block_header = 16;

bool is_prefix(const unsigned char* bytes, size_t size) {
    return size >= prefix_size && std::memcmp(bytes, "HEAP", 4) == 0;
}

uint64_t field(const unsigned char* bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}

} // namespace heap

// A heap whose names and free list change together is rewritten in three
// steps: first all but the prefix and the header of the old first free
// block (a reader of the old prefix still finds its free list intact and
// takes no notice of the names written into free space), then the prefix,
// whose new free list lies in bytes already written, then the old header.
bool OrderedFile::commit_heaps(const std::vector<std::pair<haddr_t, const HeldWrite*>>& heaps) const {
    std::vector<Range> prefixes, old_heads;
    for (const auto& [start, write] : heaps) {
        if (!heap::is_prefix(write->bytes.data(), write->bytes.size())) continue;
        prefixes.emplace_back(start, start + heap::prefix_size);
        unsigned char old[heap::prefix_size];
        if (!disk_.read(start, old, sizeof old) || !heap::is_prefix(old, sizeof old)) continue;
        const uint64_t head = heap::field(old, 16), data = heap::field(old, 24);
        if (head != heap::no_free_block) old_heads.emplace_back(data + head, data + head + heap::free_block_header);
    }
    std::vector<Range> skipped = prefixes;
    skipped.insert(skipped.end(), old_heads.begin(), old_heads.end());
    for (const auto& [start, write] : heaps)
        if (!write_except(start, *write, skipped)) return false;
    for (const auto& [start, write] : heaps)
        for (const Range& prefix : prefixes)
            if (!write_part(start, *write, prefix)) return false;
    for (const auto& [start, write] : heaps)
        for (const Range& head : old_heads)
            if (!write_part(start, *write, head)) return false;
    return true;
}

namespace order {

bool has_signature(const unsigned char* bytes, size_t size, const char* signature) {
    return size >= 4 && std::memcmp(bytes, signature, 4) == 0;
}

// Version 1 object headers carry no signature: version 1, then a zero.
bool is_object_header(const unsigned char* bytes, size_t size) { return size >= 2 && bytes[0] == 1 && bytes[1] == 0; }

// Whether the bytes on disk were already the structure the held write
// rewrites; if not, the write puts a new structure into space that HDF5
// freed and now reuses.
bool same_structure(const HeldWrite& write, const unsigned char* disk, size_t size) {
    const auto& bytes = write.bytes;
    if (write.type == H5FD_MEM_OHDR) return is_object_header(disk, size) == is_object_header(bytes.data(), bytes.size());
    for (const char* signature : {"TREE", "SNOD"})
        if (has_signature(bytes.data(), bytes.size(), signature)) return has_signature(disk, size, signature);
    return true;
}

// The steps of a commit, in order. After the superblock (the file's new
// end) and the heaps, raw data, then new structures (in reused space)
// before anything points at them, then B-tree nodes from the root down
// and symbol nodes: a node split shows its entries twice for a moment,
// never not at all. Object headers (a dataset's new length) come last.
enum Rank { superblock, heap, raw_data, new_structure, tree, symbol_node, object_header, other };

Rank rank_of(const HeldWrite& write, bool same) {
    switch (write.type) {
    case H5FD_MEM_SUPER: return superblock;
    case H5FD_MEM_LHEAP: return heap;
    case H5FD_MEM_DRAW:
    case H5FD_MEM_GHEAP: return raw_data;
    case H5FD_MEM_BTREE:
        if (!same) return new_structure;
        return has_signature(write.bytes.data(), write.bytes.size(), "SNOD") ? symbol_node : tree;
    case H5FD_MEM_OHDR: return same ? object_header : new_structure;
    default: return other;
    }
}

// A B-tree node's level (byte 5 after "TREE"): parents before children.
int level_of(const HeldWrite& write) {
    return has_signature(write.bytes.data(), write.bytes.size(), "TREE") && write.bytes.size() > 5 ? write.bytes[5]
                                                                                                   : 0;
}

} // namespace order

bool OrderedFile::commit() {
    struct Step {
        order::Rank rank;
        int level;
        haddr_t start;
        const HeldWrite* write;
    };
    std::vector<Step> steps;
    steps.reserve(held_.size());
    for (const auto& [start, write] : held_) {
        unsigned char disk[8];
        if (!disk_.read(start, disk, sizeof disk)) return false;
        const bool same = order::same_structure(write, disk, std::min(sizeof disk, write.bytes.size()));
        steps.push_back({order::rank_of(write, same), order::level_of(write), start, &write});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.level != b.level) return a.level > b.level;
        return a.start < b.start;
    });
    std::vector<std::pair<haddr_t, const HeldWrite*>> heaps;
    for (const Step& step : steps)
        if (step.rank == order::heap) heaps.emplace_back(step.start, step.write);
    bool heaps_done = false;
    for (const Step& step : steps) {
        if (step.rank == order::heap) {
            if (!heaps_done && !commit_heaps(heaps)) return false;
            heaps_done = true;
            continue;
        }
        if (!disk_.write(step.start, step.write->bytes.data(), step.write->bytes.size())) return false;
    }
    held_.clear();
    if (disk_size_ > size_) {
        if (!disk_.resize(size_)) return false;
        disk_size_ = size_;
        written_.cut_from(size_);
    }
    committed_ = disk_size_;
    return true;
}

// HDF5's view of a file: its public part first, as the interface requires.
struct DriverFile {
    H5FD_t pub;
    OrderedFile* file;
    int fd; // handed out by get_handle
};

OrderedFile& state(const H5FD_t* file) { return *reinterpret_cast<const DriverFile*>(file)->file; }

constexpr haddr_t max_address = haddr_t(std::numeric_limits<off_t>::max()) - 1;

H5FD_t* open_file(const char* name, unsigned flags, hid_t, haddr_t maxaddr) {
    if (!name || !*name || maxaddr == 0 || maxaddr == HADDR_UNDEF || maxaddr > max_address) return nullptr;
    int mode = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
    if (flags & H5F_ACC_TRUNC) mode |= O_TRUNC;
    if (flags & H5F_ACC_CREAT) mode |= O_CREAT;
    if (flags & H5F_ACC_EXCL) mode |= O_EXCL;
    const int fd = ::open(name, mode | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<DriverFile>();
    file->file = new OrderedFile(fd, haddr_t(info.st_size), info.st_dev, info.st_ino);
    file->fd = fd;
    return &file.release()->pub;
}

herr_t close_file(H5FD_t* handle) {
    std::unique_ptr<DriverFile> file(reinterpret_cast<DriverFile*>(handle));
    std::unique_ptr<OrderedFile> state(file->file);
    return state->commit() ? 0 : -1;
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
    return state(file).write(type, address, static_cast<const unsigned char*>(buffer), size) ? 0 : -1;
}

herr_t flush_file(H5FD_t* file, hid_t, hbool_t) { return state(file).commit() ? 0 : -1; }

herr_t truncate_file(H5FD_t* file, hid_t, hbool_t) { return state(file).truncate() ? 0 : -1; }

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

bool use_ordered_commit_driver(hid_t file_access) {
#if H5_VERSION_GE(1, 12, 0)
    // The driver class grew fields after 1.10; this driver is written for
    // 1.10's layout.
    (void)file_access;
    return false;
#else
    // Registered once for the process; HDF5 keeps the class.
    static const H5FD_class_t driver_class = make_class();
    static const hid_t driver = H5FDregister(&driver_class);
    return driver >= 0 && H5Pset_driver(file_access, driver, nullptr) >= 0;
#endif
}

void set_ordered_commit_write_observer(void (*observer)()) { write_observer = observer; }
