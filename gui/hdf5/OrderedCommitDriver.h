#pragma once
// An HDF5 file driver that keeps a file on disk readable at every moment of
// a write, so that a process killed while it records leaves a file with
// everything of its last completed flush.
//
// HDF5 rewrites the index structures of a file (the superblock, a group's
// B-tree, symbol nodes and name heap, dataset headers) in place and in no
// safe order, and the file's end (in the superblock) only at the end of a
// flush. This driver writes what lies past the file's end at the last flush
// at once (nothing on disk refers to it yet) and holds every write into the
// older part of the file until the flush ends. Then it writes the held
// bytes in an order in which each step leaves a readable file: the
// superblock with the new end first, then the name heap (its free-list
// head last), raw data, B-tree nodes from the root down, symbol nodes,
// object headers. A reader of a file cut between two of these writes sees
// the state of the flush before, plus some of the new names or records.
//
// The file stays a plain HDF5 file: the driver writes no information of its
// own into it, and any reader opens it with the default driver. Only files
// with 8-byte addresses and lengths (HDF5's defaults) are written in the
// safe order; the driver needs the heap's layout for that.
//
// Not covered: the end of the machine (no fsync), and a process killed in
// the middle of one write system call of more than a page.

#include <hdf5.h>

// Makes the file-access list open its files through the driver; false when
// HDF5 refused or this HDF5 version's driver interface is not supported.
bool use_ordered_commit_driver(hid_t file_access);

// For tests: called before every write system call the driver makes.
void set_ordered_commit_write_observer(void (*observer)());
