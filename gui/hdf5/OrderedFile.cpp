/*
 * Sorts the bytes of each write by whether the last commit left something at their place. Bytes
 * over such ranges wait in held_; the others go to the disk, small ones by way of fresh_. Reads
 * lay both maps over the disk's bytes, so HDF5 sees its own pending writes. A commit sends out the
 * fresh bytes first, then journals the held ones, writes them in place and cuts the file to size,
 * after which everything in it counts as committed.
 */
#include "hdf5/OrderedFile.h"

#include "hdf5/CommitJournal.h"

#include <algorithm>
#include <cstring>

// With committed_ at 1000 and everything below it written, 200 bytes at 900 split in two: 900 to
// 1000 is held, 1000 to 1100 goes out as fresh.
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
    // This counts gathered bytes that are not on the disk yet, so truncate() and commit() write
    // those out before they compare sizes.
    disk_size_ = std::max(disk_size_, end);
    size_ = std::max(size_, end);
    return true;
}

// Small writes into new space (an image's header, a small image) are
// gathered and go out together, in address order, before anything the
// commit writes; large ones go at once.
bool OrderedFile::write_fresh(H5FD_mem_t type, haddr_t address, const unsigned char* bytes, size_t size) {
    if (size >= gathered_write_limit) {
        // Older gathered bytes in this range must go, or write_gathered() would later put them
        // over the newer ones.
        cut_out(fresh_, {address, address + size});
        return disk_.write(address, bytes, size);
    }
    put(fresh_, type, address, bytes, size);
    // Rewritten bytes count again, so the limit may be reached early but not late.
    fresh_bytes_ += size;
    return fresh_bytes_ < gathered_bytes_limit || write_gathered();
}

// Joins neighbours into one disk write: entries of 20 bytes at 100, 30 at 120 and 10 at 200 become
// 50 bytes at 100 and 10 at 200. After a failure fresh_ stays whole, so reads still find the bytes
// and a later call writes them again.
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
    // Held bytes go on top because they are newer: a gap below committed_ is fresh when first
    // written, but a second write there is held.
    overlay(held_, address, bytes, size);
    return true;
}

bool OrderedFile::truncate() {
    if (!write_gathered()) return false;
    // With committed_ at 1000 and an eoa_ of 800 the disk keeps 1000 bytes; only size_ drops to
    // 800, and the commit makes the cut.
    const haddr_t now = std::max(eoa_, committed_);
    if (now != disk_size_) {
        if (!disk_.resize(now)) return false;
        disk_size_ = now;
        written_.cut_from(now);
    }
    size_ = eoa_;
    return true;
}

// Removes a range from the map and keeps what sticks out on either side: cutting 140 to 160 from
// an entry of 100 to 200 leaves 100 to 140 and 160 to 200. Entries must not overlap, which put()
// ensures by cutting before it inserts.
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
            // An entry reaching past the range is the last that can touch it.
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
    // The entry before may end short of address; the from < to test then skips it.
    if (it != writes.begin()) --it;
    for (; it != writes.end() && it->first < end; ++it) {
        const haddr_t from = std::max(address, it->first), to = std::min(end, it->second.end(it->first));
        if (from < to) std::memcpy(bytes + (from - address), it->second.bytes.data() + (from - it->first), to - from);
    }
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
    // The journal holds them all: a file cut among these writes is
    // completed from it before anything reads it.
    for (const auto& [start, write] : held_)
        if (!disk_.write(start, write.bytes.data(), write.bytes.size())) return false;
    // Reached only once all are in place; after an earlier failure they stay held and the next
    // commit journals them again.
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
