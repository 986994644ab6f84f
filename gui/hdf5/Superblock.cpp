/*
 * Decodes the leading bytes of an HDF5 file into its version, base address and end of file,
 * working only on the caller's buffer. read_superblock picks the field positions by the version
 * byte, checks that the buffer reaches them and, for versions 2 and 3, compares
 * hdf5_metadata_checksum with the stored sum before it takes an address. Multi-byte numbers go
 * through little_endian, so the host's byte order does not matter.
 */
#include "hdf5/Superblock.h"

#include <cstring>

namespace {

constexpr unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

// The width may be 8 at most, as a shift by 64 is undefined; callers pass 4 or a checked address
// size. Bytes 0x30 0x01 give 0x130.
uint64_t little_endian(const unsigned char* bytes, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// k must stay within 1 to 31: 0 or 32 would shift by the full width, which is undefined.
uint32_t rotate(uint32_t x, int k) { return (x << k) ^ (x >> (32 - k)); }

void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= c, a ^= rotate(c, 4), c += b;
    b -= a, b ^= rotate(a, 6), a += c;
    c -= b, c ^= rotate(b, 8), b += a;
    a -= c, a ^= rotate(c, 16), c += b;
    b -= a, b ^= rotate(a, 19), a += c;
    c -= b, c ^= rotate(b, 4), b += a;
}

void final_mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    c ^= b, c -= rotate(b, 14);
    a ^= c, a -= rotate(c, 11);
    b ^= a, b -= rotate(a, 25);
    c ^= b, c -= rotate(b, 16);
    a ^= c, a -= rotate(c, 4);
    b ^= a, b -= rotate(a, 14);
    c ^= b, c -= rotate(b, 24);
}

} // namespace

uint32_t hdf5_metadata_checksum(const unsigned char* k, size_t length) {
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + uint32_t(length);
    // Strictly above 12, so that a last full block is left for final_mix: 44 bytes take three
    // rounds and leave 8.
    while (length > 12) {
        a += uint32_t(little_endian(k, 4));
        b += uint32_t(little_endian(k + 4, 4));
        c += uint32_t(little_endian(k + 8, 4));
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    if (length == 0) return c;
    unsigned char last[12] = {};
    std::memcpy(last, k, length);
    a += uint32_t(little_endian(last, 4));
    b += uint32_t(little_endian(last + 4, 4));
    c += uint32_t(little_endian(last + 8, 4));
    final_mix(a, b, c);
    return c;
}

std::optional<Superblock> read_superblock(const unsigned char* bytes, size_t size) {
    if (size < 12 || std::memcmp(bytes, signature, sizeof signature) != 0) return std::nullopt;
    Superblock block;
    block.version = bytes[8];
    // Versions 0 and 1: the sizes of addresses and lengths follow three
    // version bytes; the addresses follow 24 (28) bytes. Versions 2 and 3:
    // the sizes follow the version; the addresses follow 12 bytes and a
    // checksum ends them.
    size_t offsets = 0, addresses = 0;
    if (block.version <= 1) {
        if (size < 24) return std::nullopt;
        offsets = bytes[13];
        addresses = block.version == 0 ? 24 : 28;
    } else if (block.version <= 3) {
        offsets = bytes[9];
        addresses = 12;
    } else {
        return std::nullopt;
    }
    if (offsets != 2 && offsets != 4 && offsets != 8) return std::nullopt;
    // Four addresses in a row: with 8-byte ones version 0 needs 24 + 32 = 56 bytes, version 2
    // needs 12 + 32 = 44 and 4 more for the checksum.
    const size_t fields_end = addresses + 4 * offsets;
    if (size < fields_end + (block.version >= 2 ? 4 : 0)) return std::nullopt;
    if (block.version >= 2 &&
        hdf5_metadata_checksum(bytes, fields_end) != uint32_t(little_endian(bytes + fields_end, 4)))
        return std::nullopt;
    block.base_address = little_endian(bytes + addresses, offsets);
    // Versions 0 and 1 keep the free-space address before the end, 2 and 3
    // the superblock extension's.
    block.end_of_file = little_endian(bytes + addresses + 2 * offsets, offsets);
    return block;
}
