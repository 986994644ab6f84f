#pragma once
// The few fields of an HDF5 file's superblock (at the file's start) that
// tell where the file ends: what HDF5 itself checks before it reads a file,
// and what proves that a journal found at a file's end belongs to it.

#include <cstddef>
#include <cstdint>
#include <optional>

struct Superblock {
    unsigned version = 0;
    uint64_t base_address = 0;
    // The file's size as its last completed flush left it (relative to the
    // base address).
    uint64_t end_of_file = 0;
};

// Bytes of a superblock to read at the file's start: the largest form with
// 8-byte addresses.
constexpr size_t superblock_bytes = 96;

// The superblock at the start of `bytes`; none when they hold none, its
// form is unknown, or (versions 2 and 3) its checksum fails.
std::optional<Superblock> read_superblock(const unsigned char* bytes, size_t size);

// HDF5's checksum of metadata (Bob Jenkins' lookup3, initial value 0).
uint32_t hdf5_metadata_checksum(const unsigned char* bytes, size_t size);
