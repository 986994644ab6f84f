#pragma once

#include <cstddef>
#include <cstdio>

// Appends to a stdio file that one thread alone writes: the stream's own lock
// is skipped where the C library allows it.
inline void write_single_writer(std::FILE* file, const char* text, std::size_t size) {
#ifdef __GLIBC__
    fwrite_unlocked(text, 1, size, file);
#else
    std::fwrite(text, 1, size, file);
#endif
}
