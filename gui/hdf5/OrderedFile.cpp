#include "hdf5/OrderedFile.h"

#include "hdf5/CommitJournal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<void (*)()> write_observer{nullptr};
std::atomic<int (*)()> write_fault{nullptr};

// False (errno set) when a test makes this write fail.
bool before_disk_write() {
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

void set_disk_write_observer(void (*observer)()) { write_observer = observer; }
void set_disk_write_fault(int (*fault)()) { write_fault = fault; }

DiskFile::~DiskFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool DiskFile::write(haddr_t address, const unsigned char* bytes, size_t size) const {
    while (size > 0) {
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
    if (!before_disk_write()) return false;
    return ::ftruncate(fd_, off_t(size)) == 0;
}

bool OrderedFile::write(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size) {
    const haddr_t end = address + size;
    haddr_t from = address;
    for (const ByteRange& part : written_.within({address, std::min(end, committed_)})) {
        if (part.first > from && !write_fresh(type, from, bytes + (from - address), size_t(part.first - from)))
            return false;
        put(held_, type, part.first, bytes + (part.first - address), size_t(part.second - part.first));
        from = part.second;
    }
    if (from < end && !write_fresh(type, from, bytes + (from - address), size_t(end - from))) return false;
    written_.add({address, end});
    disk_size_ = std::max(disk_size_, end);
    size_ = std::max(size_, end);
    return true;
}

// Small writes into new space (an image's header, a small image) are
// gathered and go out together, in address order, before anything the
// commit writes; large ones go at once.
bool OrderedFile::write_fresh(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size) {
    if (size >= gathered_write_limit) {
        cut_out(fresh_, {address, address + size});
        return disk_.write(address, bytes, size);
    }
    put(fresh_, type, address, bytes, size);
    fresh_bytes_ += size;
    return fresh_bytes_ < gathered_bytes_limit || write_gathered();
}

bool OrderedFile::write_gathered() {
    std::vector<unsigned char> run;
    haddr_t run_start = 0;
    for (const auto& [start, write] : fresh_) {
        if (!run.empty() && start != run_start + run.size()) {
            if (!disk_.write(run_start, run.data(), run.size())) return false;
            run.clear();
        }
        if (run.empty()) run_start = start;
        run.insert(run.end(), write.bytes.begin(), write.bytes.end());
    }
    if (!run.empty() && !disk_.write(run_start, run.data(), run.size())) return false;
    fresh_.clear();
    fresh_bytes_ = 0;
    return true;
}

bool OrderedFile::read(haddr_t address, unsigned char* bytes, size_t size) const {
    if (!disk_.read(address, bytes, size)) return false;
    overlay(fresh_, address, bytes, size);
    overlay(held_, address, bytes, size);
    return true;
}

bool OrderedFile::truncate() {
    if (!write_gathered()) return false;
    const haddr_t now = std::max(eoa_, committed_);
    if (now != disk_size_) {
        if (!disk_.resize(now)) return false;
        disk_size_ = now;
        written_.cut_from(now);
    }
    size_ = eoa_;
    return true;
}

void OrderedFile::cut_out(std::map<haddr_t, HeldWrite>& writes, ByteRange range) {
    auto it = writes.upper_bound(range.first);
    if (it != writes.begin() && std::prev(it)->second.end(std::prev(it)->first) > range.first) --it;
    while (it != writes.end() && it->first < range.second) {
        const haddr_t start = it->first;
        HeldWrite old = std::move(it->second);
        it = writes.erase(it);
        if (start < range.first)
            writes.emplace(start,
                           HeldWrite{old.type, {old.bytes.begin(), old.bytes.begin() + (range.first - start)}});
        if (old.end(start) > range.second) {
            writes.emplace(range.second,
                           HeldWrite{old.type, {old.bytes.begin() + (range.second - start), old.bytes.end()}});
            break;
        }
    }
}

void OrderedFile::put(std::map<haddr_t, HeldWrite>& writes, H5FD_mem_t type, haddr_t address,
                      const unsigned char* bytes, size_t size) {
    auto same = writes.find(address);
    if (same != writes.end() && same->second.bytes.size() == size) {
        same->second.type = type;
        std::memcpy(same->second.bytes.data(), bytes, size);
        return;
    }
    cut_out(writes, {address, address + size});
    writes.emplace(address, HeldWrite{type, {bytes, bytes + size}});
}

void OrderedFile::overlay(const std::map<haddr_t, HeldWrite>& writes, haddr_t address, unsigned char* bytes,
                          size_t size) {
    const haddr_t end = address + size;
    auto it = writes.upper_bound(address);
    if (it != writes.begin()) --it;
    for (; it != writes.end() && it->first < end; ++it) {
        const haddr_t from = std::max(address, it->first), to = std::min(end, it->second.end(it->first));
        if (from < to) std::memcpy(bytes + (from - address), it->second.bytes.data() + (from - it->first), to - from);
    }
}

bool OrderedFile::write_part(haddr_t start, const HeldWrite& write, ByteRange part) const {
    const haddr_t from = std::max(start, part.first), to = std::min(write.end(start), part.second);
    return from >= to || disk_.write(from, write.bytes.data() + (from - start), size_t(to - from));
}

bool OrderedFile::write_except(haddr_t start, const HeldWrite& write, std::vector<ByteRange> skipped) const {
    std::sort(skipped.begin(), skipped.end());
    haddr_t from = start;
    for (const ByteRange& skip : skipped) {
        if (!write_part(start, write, {from, skip.first})) return false;
        from = std::max(from, skip.second);
    }
    return write_part(start, write, {from, write.end(start)});
}

// A heap whose names and free list change together is rewritten in three
// steps: first all but the prefix and the header of the old first free
// block (a reader of the old prefix still finds its free list intact and
// takes no notice of the names written into free space), then the prefix,
// whose new free list lies in bytes already written, then the old header.
bool OrderedFile::commit_heaps(const std::vector<std::pair<haddr_t, const HeldWrite*>>& heaps) const {
    std::vector<ByteRange> prefixes, old_heads;
    for (const auto& [start, write] : heaps) {
        if (!commit_order::is_heap_prefix(write->bytes.data(), write->bytes.size())) continue;
        prefixes.emplace_back(start, start + commit_order::heap_prefix_size);
        unsigned char old[commit_order::heap_prefix_size];
        if (!disk_.read(start, old, sizeof old) || !commit_order::is_heap_prefix(old, sizeof old)) continue;
        if (const auto head = commit_order::first_free_block_header(old)) old_heads.push_back(*head);
    }
    std::vector<ByteRange> skipped = prefixes;
    skipped.insert(skipped.end(), old_heads.begin(), old_heads.end());
    for (const auto& [start, write] : heaps)
        if (!write_except(start, *write, skipped)) return false;
    for (const auto& [start, write] : heaps)
        for (const ByteRange& prefix : prefixes)
            if (!write_part(start, *write, prefix)) return false;
    for (const auto& [start, write] : heaps)
        for (const ByteRange& head : old_heads)
            if (!write_part(start, *write, head)) return false;
    return true;
}

// Past everything the file holds and all the space HDF5 has allocated, so
// that it overwrites nothing either flush needs. Should the write fail half way, the next journal still goes
// past it and ends the file.
bool OrderedFile::write_journal() {
    const haddr_t at = std::max({disk_size_, size_, eoa_});
    const std::vector<unsigned char> journal = commit_journal::encode(held_, at, size_);
    disk_size_ = at + journal.size();
    return disk_.write(at, journal.data(), journal.size());
}

bool OrderedFile::commit() {
    if (!write_gathered()) return false;
    if (!held_.empty() && !write_journal()) return false;
    struct Step {
        commit_order::Rank rank;
        int level;
        haddr_t start;
        const HeldWrite* write;
    };
    std::vector<Step> steps;
    steps.reserve(held_.size());
    for (const auto& [start, write] : held_) {
        unsigned char disk[8];
        if (!disk_.read(start, disk, sizeof disk)) return false;
        steps.push_back({commit_order::rank_of(write, disk, sizeof disk), commit_order::level_of(write), start,
                         &write});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.level != b.level) return a.level > b.level;
        return a.start < b.start;
    });
    std::vector<std::pair<haddr_t, const HeldWrite*>> heaps;
    for (const Step& step : steps)
        if (step.rank == commit_order::heap) heaps.emplace_back(step.start, step.write);
    bool heaps_done = false;
    for (const Step& step : steps) {
        if (step.rank == commit_order::heap) {
            if (!heaps_done && !commit_heaps(heaps)) return false;
            heaps_done = true;
            continue;
        }
        if (!disk_.write(step.start, step.write->bytes.data(), step.write->bytes.size())) return false;
    }
    held_.clear();
    // Also cuts the journal off: the flush is complete.
    if (disk_size_ != size_) {
        if (!disk_.resize(size_)) return false;
        disk_size_ = size_;
        written_.cut_from(size_);
    }
    committed_ = disk_size_;
    return true;
}
