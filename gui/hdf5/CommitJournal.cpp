/*
 * Builds the journal of a flush as one block of bytes, finds such a block at the end of a file,
 * and finishes the flush it describes. find starts from the fixed-size trailer, which says where
 * the journal begins, and accepts it only if checksum, magic and entries all agree.
 * complete_interrupted_commit then checks that the journal fits this file and that nobody else
 * holds it before it changes a byte. The functions keep no state between calls; the file itself
 * tells how far a flush came.
 */
#include "hdf5/CommitJournal.h"

#include "hdf5/DiskFile.h"
#include "hdf5/RecordingLock.h"
#include "hdf5/Superblock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace commit_journal {
namespace {

constexpr unsigned char head_magic[8] = {'Z', 'K', 'J', 'R', 'N', 'L', 1, 0};
constexpr unsigned char tail_magic[8] = {'Z', 'K', 'J', 'E', 'N', 'D', 1, 0};
// Magic, entry count.
constexpr size_t head_size = 16;
// Per entry: address, length, then the bytes.
constexpr size_t entry_head_size = 16;
// Magic, where the journal begins, the file's size after it, checksum of
// everything before the checksum.
constexpr size_t tail_size = 32;

// Least significant byte first, whatever the machine: 258 is stored as 2, 1 and six zeros. get64
// reverses this.
void put64(std::vector<unsigned char>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint64_t get64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// FNV-1a over 64 bits: a journal cut short or half overwritten fails it.
uint64_t checksum(const unsigned char* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

// The map keeps the entries in address order. A single write of 10 bytes makes a journal of 16 +
// 16 + 10 + 32 = 74 bytes.
std::vector<unsigned char> encode(const std::map<haddr_t, HeldWrite>& writes, haddr_t at, haddr_t size) {
    size_t total = head_size + tail_size;
    for (const auto& [address, write] : writes) total += entry_head_size + write.bytes.size();
    std::vector<unsigned char> out;
    out.reserve(total);
    out.insert(out.end(), std::begin(head_magic), std::end(head_magic));
    put64(out, writes.size());
    for (const auto& [address, write] : writes) {
        put64(out, address);
        put64(out, write.bytes.size());
        out.insert(out.end(), write.bytes.begin(), write.bytes.end());
    }
    out.insert(out.end(), std::begin(tail_magic), std::end(tail_magic));
    put64(out, at);
    put64(out, size);
    // The checksum is computed before put64 appends to out, so it covers all but its own 8 bytes.
    put64(out, checksum(out.data(), out.size()));
    return out;
}

std::optional<Journal> find(int fd, uint64_t file_size) {
    if (file_size < head_size + tail_size) return std::nullopt;
    // DiskFile closes the descriptor it is given, so it gets a duplicate and the caller's fd stays
    // open.
    const DiskFile disk(::dup(fd));
    if (disk.fd() < 0) return std::nullopt;
    unsigned char tail[tail_size];
    if (!disk.read(file_size - tail_size, tail, tail_size) || std::memcmp(tail, tail_magic, 8) != 0)
        return std::nullopt;
    Journal journal;
    journal.at = get64(tail + 8);
    journal.size = get64(tail + 16);
    // The length check at the top keeps this subtraction from wrapping. In a file of 1074 bytes,
    // at may be at most 1074 - 48 = 1026, so the bytes read next have room for head and tail; a
    // 74-byte journal there begins at 1000.
    if (journal.at > file_size - head_size - tail_size || journal.size > journal.at) return std::nullopt;
    std::vector<unsigned char> bytes(size_t(file_size - journal.at));
    if (!disk.read(journal.at, bytes.data(), bytes.size())) return std::nullopt;
    const size_t summed = bytes.size() - 8;
    if (checksum(bytes.data(), summed) != get64(bytes.data() + summed)) return std::nullopt;
    if (std::memcmp(bytes.data(), head_magic, 8) != 0) return std::nullopt;
    const uint64_t count = get64(bytes.data() + 8);
    const size_t entries_end = bytes.size() - tail_size;
    size_t at = head_size;
    for (uint64_t n = 0; n < count; ++n) {
        // at never passes entries_end, so these differences cannot wrap. Lengths are compared with
        // what is left instead of being added to at, where a huge one could overflow.
        if (entries_end - at < entry_head_size) return std::nullopt;
        const uint64_t address = get64(bytes.data() + at), length = get64(bytes.data() + at + 8);
        at += entry_head_size;
        if (length > entries_end - at || address > journal.at || length > journal.at - address) return std::nullopt;
        journal.writes.emplace_back(address, std::vector<unsigned char>(bytes.begin() + long(at),
                                                                        bytes.begin() + long(at + length)));
        at += size_t(length);
    }
    // For the single 10-byte write, at goes 16, 32, 42 and must meet 74 - 32 = 42. Bytes left over
    // mean that the count does not match the entries.
    if (at != entries_end) return std::nullopt;
    return journal;
}

} // namespace commit_journal

bool belongs_to_file(int fd, const commit_journal::Journal& journal) {
    for (const auto& [address, bytes] : journal.writes)
        if (address > journal.size || bytes.size() > journal.size - address) return false;
    // Stays zero where the file is shorter. The journal's writes are laid over this copy in memory
    // only, so the check sees the superblock as it will be.
    unsigned char start[superblock_bytes] = {};
    if (::pread(fd, start, sizeof start, 0) < 0) return false;
    for (const auto& [address, bytes] : journal.writes)
        for (size_t i = 0; i < bytes.size() && address + i < sizeof start; ++i) start[address + i] = bytes[i];
    const auto superblock = read_superblock(start, sizeof start);
    return superblock && superblock->base_address == 0 && superblock->end_of_file == journal.size;
}

InterruptedCommitOutcome complete_interrupted_commit(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int write_error = fd < 0 ? errno : 0;
    // Read-only access is enough to look for a journal; the first open's error matters only if
    // there is one to write.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // Closes fd on every return below, which also gives up the lock.
    const DiskFile disk(fd);
    // A recording holds its file locked; so does a reader. A journal is then
    // only looked at: a recording's end belongs to it, and a reader must
    // not see the file change under it.
    int holder = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOSYS) holder = RecordingLock::holder(fd);
    if (holder == recording_file::being_recorded) return {InterruptedCommit::being_recorded, holder};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    const auto journal = commit_journal::find(fd, uint64_t(info.st_size));
    if (!journal) return {InterruptedCommit::none, 0, holder != 0};
    if (!belongs_to_file(fd, *journal)) return {InterruptedCommit::not_its_journal, 0};
    if (holder != 0) return {InterruptedCommit::held_by_another, holder};
    if (write_error != 0) return {InterruptedCommit::cannot_complete, write_error};
    // Written in place first, cut last. Every write ends at or below journal->size, so none
    // touches the journal; a process killed in between leaves it whole, and the next run writes
    // the same bytes again.
    for (const auto& [address, bytes] : journal->writes)
        if (!disk.write(address, bytes.data(), bytes.size())) return {InterruptedCommit::cannot_complete, errno};
    if (!disk.resize(journal->size)) return {InterruptedCommit::cannot_complete, errno};
    return {InterruptedCommit::completed, 0};
}
