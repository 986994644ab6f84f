#pragma once
// The journal of a flush: before a flush rewrites anything the file held
// at the flush before, the new bytes go past the file's end, with their
// addresses and a checksum; then they are written in place, and the file
// is cut back to its size, which removes the journal. A process killed
// while the journal is written leaves the flush before intact (HDF5 reads
// past nothing it does not know); one killed while the bytes go in place
// leaves a complete journal at the file's end, which
// complete_interrupted_commit writes in place before anything reads the
// file. HDF5 itself takes no notice of bytes past a file's end.

#include "hdf5/HeldWrite.h"

#include <hdf5.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace commit_journal {

// The journal of `writes`, to be written at `at` (past every byte the file
// holds or will hold), for a file whose size after the flush is `size`.
// It ends with its trailer, so that it is found from the file's end.
std::vector<unsigned char> encode(const std::map<haddr_t, HeldWrite>& writes, haddr_t at, haddr_t size);

struct Journal {
    haddr_t at = 0;   // where it begins: the file is cut back there at the latest
    haddr_t size = 0; // the file's size once the writes are in place
    std::vector<std::pair<haddr_t, std::vector<unsigned char>>> writes;
};

// The journal that ends the `file_size` bytes of `file`, when they end with
// a whole one; nothing otherwise (a journal cut short, or a plain file).
std::optional<Journal> find(int fd, uint64_t file_size);

} // namespace commit_journal

// Whether `journal`, found at the end of the file at `fd`, is the journal
// of this file's last flush: the file's superblock, with the journal's
// writes in place, must name the size the journal gives as the file's end,
// and every write must land inside that size. Anything else (a trailer
// copied onto another file, one made by hand) is not applied.
bool belongs_to_file(int fd, const commit_journal::Journal& journal);

enum class InterruptedCommit {
    none,            // the file ends no journal, or cannot be opened at all
    completed,       // a journal was written in place and the file cut back
    being_recorded,  // a recording has the file: whatever its end holds is its own
    held_by_another, // a journal is there, but another program has the file open
    cannot_complete, // a journal is there, but the file cannot be written
    not_its_journal, // the file ends a journal that is not its own: left alone
};
struct InterruptedCommitOutcome {
    InterruptedCommit state = InterruptedCommit::none;
    // cannot_complete: the system's error number; held_by_another: who holds
    // it (RecordingLock::holder).
    int error = 0;
    // Another program (a reader) has the file open, which has no journal.
    bool shared = false;
};

// Finishes the flush that a killed recording left half done, so that any
// reader (h5py, h5dump, the viewer) then reads the file as that flush left
// it. Nothing is touched while another process has the file open.
InterruptedCommitOutcome complete_interrupted_commit(const std::string& path);
