#pragma once

#include <cstddef>
#include <string>

// The one way the library opens a file that a user names or places for it
// (an ini file, the simulation word file, a file looked up in the working
// directory). Such a path may name a device (/dev/zero never ends), a FIFO
// (opening it waits for a writer that may never come) or a file far larger
// than any of its kind: only regular files are read, and only up to a size
// the caller gives.

// Why a file was not read.
enum class FileRefusal {
    None,       // read
    CannotOpen, // missing, or no permission
    NotRegular, // a device, a FIFO, a socket or a folder
    TooLarge,   // more bytes than the caller allows
    CannotRead, // an error while reading
};

struct RegularFileText {
    FileRefusal refusal = FileRefusal::None;
    std::string text; // the whole file when refusal is None, else empty
    int error = 0;    // the system's errno for CannotOpen and CannotRead
};

// Opens without waiting (a FIFO opens at once), looks at what was opened
// before reading a byte, then reads at most max_bytes; a file that holds
// more (also one that grows while it is read) is refused as TooLarge.
RegularFileText read_regular_file(const std::string& path, std::size_t max_bytes);

// The same checks, without reading, for readers that must open the file by
// path themselves (SQLite). The file may change between this check and
// their open; it keeps out what is already there.
FileRefusal check_regular_file(const std::string& path);

// The calibration and table text files of the working directory (channel
// maps, position tables and grids) hold at most some megabytes.
constexpr std::size_t kMaxTableFileBytes = std::size_t{64} << 20;

// A short text for messages: "not a regular file", "larger than N bytes".
std::string refusal_reason(FileRefusal refusal, std::size_t max_bytes);
// The same for a file that was tried, with the system's own reason where
// it gave one ("No such file or directory").
std::string refusal_reason(const RegularFileText& file, std::size_t max_bytes);
