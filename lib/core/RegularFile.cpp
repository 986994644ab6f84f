/*
 * Opens a path without blocking, checks the opened descriptor and reads the content up to a limit.
 * Both public entry points share the open and check steps; only read_regular_file goes on to
 * read_all. Failures come back as a FileRefusal, with errno beside it where a system call failed,
 * and refusal_reason turns either into text.
 */
#include "core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// Owns one file descriptor and closes it on every return path. A negative value stands for a
// failed open and is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

// O_NONBLOCK so that a FIFO without a writer opens instead of waiting;
// O_NOCTTY so that a terminal never becomes the process's own.
Descriptor open_for_reading(const std::string& path) {
    return Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Looks at the descriptor and not at the path, so the file that was checked is the one read later,
// even if the path is replaced meanwhile.
FileRefusal check_opened(const Descriptor& file, struct stat& status) {
    if (file.get() < 0) return FileRefusal::CannotOpen;
    if (::fstat(file.get(), &status) != 0) return FileRefusal::CannotOpen;
    if (!S_ISREG(status.st_mode)) return FileRefusal::NotRegular;
    return FileRefusal::None;
}

// Reads up to one byte past the limit, so that a file larger than its size
// said (one that grows, or a /proc file that reports 0) is noticed too.
FileRefusal read_all(int fd, std::size_t max_bytes, std::string& text) {
    constexpr std::size_t kChunk = 1 << 16;
    for (;;) {
        const std::size_t had = text.size();
        // At least 1, because the loop returns once the text exceeds the limit. With a limit of
        // 100000 the first request is 65536 bytes and, if that is filled, the next is 34465, which
        // reaches 100001 and gives TooLarge.
        const std::size_t room = max_bytes + 1 - had;
        text.resize(had + (room < kChunk ? room : kChunk));
        const ssize_t got = ::read(fd, &text[had], text.size() - had);
        if (got < 0 && errno == EINTR) {
            // Drops the zero bytes added for the interrupted read, which would otherwise stay in
            // the text.
            text.resize(had);
            continue;
        }
        text.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got < 0) return FileRefusal::CannotRead;
        if (got == 0) return FileRefusal::None;
        if (text.size() > max_bytes) return FileRefusal::TooLarge;
    }
}

} // namespace

RegularFileText read_regular_file(const std::string& path, std::size_t max_bytes) {
    RegularFileText result;
    const Descriptor file = open_for_reading(path);
    struct stat status {};
    result.refusal = check_opened(file, status);
    // Saved before the descriptor is closed at return, as close may change errno. NotRegular
    // leaves error at 0, since no system call failed.
    if (result.refusal == FileRefusal::CannotOpen) result.error = errno;
    if (result.refusal != FileRefusal::None) return result;
    // Refused before a byte is read: a huge sparse file costs nothing.
    if (static_cast<unsigned long long>(status.st_size) > max_bytes) {
        result.refusal = FileRefusal::TooLarge;
        return result;
    }
    // Only a hint that saves reallocations; read_all still grows the text when the reported size
    // was too small.
    result.text.reserve(static_cast<std::size_t>(status.st_size));
    result.refusal = read_all(file.get(), max_bytes, result.text);
    if (result.refusal == FileRefusal::CannotRead) result.error = errno;
    // Discards a partial text and gives its memory back too, which clear() need not do.
    if (result.refusal != FileRefusal::None) std::string().swap(result.text);
    return result;
}

FileRefusal check_regular_file(const std::string& path) {
    const Descriptor file = open_for_reading(path);
    struct stat status {};
    return check_opened(file, status);
}

std::string refusal_reason(FileRefusal refusal, std::size_t max_bytes) {
    switch (refusal) {
    case FileRefusal::None: return "read";
    case FileRefusal::CannotOpen: return "cannot be opened";
    case FileRefusal::NotRegular: return "not a regular file";
    case FileRefusal::TooLarge: return "larger than " + std::to_string(max_bytes) + " bytes";
    case FileRefusal::CannotRead: return "cannot be read";
    }
    return "refused";
}

// The error is nonzero only after a failed system call, so NotRegular and TooLarge get the fixed
// texts.
std::string refusal_reason(const RegularFileText& file, std::size_t max_bytes) {
    if (file.error != 0) return std::generic_category().message(file.error);
    return refusal_reason(file.refusal, max_bytes);
}
