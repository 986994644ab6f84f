#pragma once
// An HDF5 file driver that keeps a file on disk whole at every moment of a
// write, so that a process killed while it records leaves a file with
// everything of its last completed flush.
//
// HDF5 rewrites the index structures of a file (the superblock, a group's
// name index and heap, dataset headers) in place and in no safe order, and
// the file's end (in the superblock) only at the end of a flush. This
// driver writes what lies past the file's end at the last flush at once
// (nothing on disk refers to it yet) and holds every write into the older
// part of the file until the flush ends. Then it writes the held bytes to a
// journal past the file's end (CommitJournal), then in place, then cuts the
// journal off. A file cut while the journal is written reads as the flush
// before; one cut while the bytes go in place ends with the whole journal,
// which the viewer's check writes in place before anything reads the file
// (complete_interrupted_commit). In place the bytes still go in an order
// that suits HDF5's original groups (CommitOrder), whose files plain HDF5
// reads at every moment.
//
// The file stays a plain HDF5 file: between flushes it holds no
// information of the driver's own, and any reader opens it with the default
// driver. The order in place needs the name heap's layout, which it knows
// for files with 8-byte addresses and lengths (HDF5's defaults) only.
//
// Not covered: the end of the machine (no fsync).

#include <hdf5.h>

#include <string>

// What the driver tells the owner of a file it writes; it must outlive the
// file, since HDF5 keeps it with the file's access list.
struct OrderedCommitReport {
    // The error number of the failed open, or of the first failed write or
    // flush of the open file: a system error number or one of the driver's
    // own reasons (below).
    int error = 0;
    // Set right before the file is closed: from then on writes that fail
    // are only noted in `error` and reported to HDF5 as done, so that HDF5
    // always ends the file; the file on disk keeps its last commit.
    bool closing = false;
};

// Makes the file-access list open its files through the driver, which
// tells `report` what went wrong; false when HDF5 refused or this HDF5
// version's driver interface is not supported.
bool use_ordered_commit_driver(hid_t file_access, OrderedCommitReport* report);

// Reasons of the driver's own, beside the system's error numbers (which are
// positive). A file opened for writing is locked before anything cuts it,
// so a second recording to it is refused with the file untouched; and every
// flush checks that the file's path still names the file being written.
namespace ordered_commit {
constexpr int file_in_use = -1;     // another recording writes the file
constexpr int file_being_read = -2; // another program has it open for reading
constexpr int file_deleted = -3;    // the path names nothing, the file has no name left
constexpr int file_moved = -4;      // the path names nothing, the file lives on elsewhere
constexpr int file_replaced = -5;   // the path names another file
} // namespace ordered_commit

// The user's words for an error number of the driver: its own reasons, or
// the system's text.
std::string ordered_commit_error_text(int error);

// For tests: called before every write system call the driver makes.
void set_ordered_commit_write_observer(void (*observer)());
// For tests: called before every write system call the driver makes; a
// result other than 0 fails that call with this error number.
void set_ordered_commit_write_fault(int (*fault)());
