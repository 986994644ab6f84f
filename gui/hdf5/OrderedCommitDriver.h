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
// (complete_interrupted_commit).
//
// The file stays a plain HDF5 file: between flushes it holds no
// information of the driver's own, and any reader opens it with the default
// driver.
//
// Not covered: the end of the machine (no fsync).

#include <hdf5.h>

// What the driver tells the owner of a file it writes; it must outlive the
// file, since HDF5 keeps it with the file's access list.
struct OrderedCommitReport {
    // The error number of the failed open, or of the first failed write or
    // flush of the open file (a system error number).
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

// For tests: called before every write system call the driver makes.
void set_ordered_commit_write_observer(void (*observer)());
// For tests: called before every write system call the driver makes; a
// result other than 0 fails that call with this error number.
void set_ordered_commit_write_fault(int (*fault)());
