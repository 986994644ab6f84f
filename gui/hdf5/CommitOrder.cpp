#include "hdf5/CommitOrder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace commit_order {
namespace {

uint64_t field(const unsigned char* bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}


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
    if (write.type == H5FD_MEM_OHDR)
        return is_object_header(disk, size) == is_object_header(bytes.data(), bytes.size());
    for (const char* signature : {"TREE", "SNOD"})
        if (has_signature(bytes.data(), bytes.size(), signature)) return has_signature(disk, size, signature);
    return true;
}

} // namespace

Rank rank_of(const HeldWrite& write, const unsigned char* disk, size_t disk_size) {
    const bool same = same_structure(write, disk, std::min(disk_size, write.bytes.size()));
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

int level_of(const HeldWrite& write) {
    return has_signature(write.bytes.data(), write.bytes.size(), "TREE") && write.bytes.size() > 5 ? write.bytes[5]
                                                                                                   : 0;
}

bool is_heap_prefix(const unsigned char* bytes, size_t size) {
    return size >= heap_prefix_size && std::memcmp(bytes, "HEAP", 4) == 0;
}

std::optional<ByteRange> first_free_block_header(const unsigned char* prefix) {
    // No free block: the list's head is 1.
    constexpr uint64_t no_free_block = 1;
    // A free block starts with the offset of the next one and its own size.
    constexpr haddr_t free_block_header = 16;
    const uint64_t head = field(prefix, 16), data = field(prefix, 24);
    if (head == no_free_block) return std::nullopt;
    return ByteRange{data + head, data + head + free_block_header};
}

} // namespace commit_order
