#include "hdf5/WrittenFileWatch.h"

#include "hdf5/RecordingLock.h"
#include "hdf5/Superblock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

std::vector<unsigned char> file_start(int fd) {
    std::vector<unsigned char> bytes(superblock_bytes);
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

} // namespace

WrittenFileWatch::WrittenFileWatch(const std::string& path, int fd) : fd_(fd) {
    std::error_code no_path;
    path_ = std::filesystem::absolute(path, no_path).string();
    if (no_path) path_ = path;
}

// A recording whose folder was removed would otherwise write on into a file
// that no longer has a name, and lose it all at the close. A stat that
// fails otherwise (a folder that cannot be searched) tells nothing of the
// file.
int WrittenFileWatch::lost_name() const {
    struct stat written {};
    if (::fstat(fd_, &written) != 0) return 0;
    struct stat named {};
    if (::stat(path_.c_str(), &named) == 0)
        return named.st_dev == written.st_dev && named.st_ino == written.st_ino ? 0 : recording_file::file_replaced;
    if (errno != ENOENT && errno != ENOTDIR) return 0;
    return written.st_nlink == 0 ? recording_file::file_deleted : recording_file::file_moved;
}

int WrittenFileWatch::check() const {
    if (fd_ < 0) return 0;
    if (const int lost = lost_name()) return lost;
    if (start_.empty()) return 0;
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return 0;
    // Between flushes the recording only adds to its file.
    if (now.st_size < size_ || file_start(fd_) != start_) return recording_file::file_overwritten;
    return 0;
}

void WrittenFileWatch::remember() {
    if (fd_ < 0) return;
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return;
    start_ = file_start(fd_);
    size_ = now.st_size;
}
