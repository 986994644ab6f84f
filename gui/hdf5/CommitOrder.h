#pragma once
// The order in which a flush's held writes reach the disk, so that a file
// cut between any two of them still reads as the flush before (plus some of
// the new names or records): the rules know the few HDF5 structures that a
// recording rewrites in place.

#include "hdf5/WrittenRanges.h"

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A held write into the part of the file that the flush before refers to.
struct HeldWrite {
    H5FD_mem_t type;
    std::vector<unsigned char> bytes;
    haddr_t end(haddr_t start) const { return start + bytes.size(); }
};

namespace commit_order {

// After the superblock (the file's new end) and the heaps, raw data, then
// new structures (in reused space) before anything points at them, then
// B-tree nodes from the root down and symbol nodes: a node split shows its
// entries twice for a moment, never not at all. Object headers (a
// dataset's new length) come last.
enum Rank { superblock, heap, raw_data, new_structure, tree, symbol_node, object_header, other };

// `disk`: the first bytes the file holds now where the write goes.
Rank rank_of(const HeldWrite& write, const unsigned char* disk, size_t disk_size);
// A B-tree node's level: parents (higher levels) go first.
int level_of(const HeldWrite& write);

// A local heap's prefix with 8-byte lengths and addresses: "HEAP", version,
// three reserved bytes, data size, offset of the free-list head, data
// address.
constexpr size_t heap_prefix_size = 32;
bool is_heap_prefix(const unsigned char* bytes, size_t size);
// The header of the first free block that a heap prefix names, if any.
std::optional<ByteRange> first_free_block_header(const unsigned char* prefix);

} // namespace commit_order
