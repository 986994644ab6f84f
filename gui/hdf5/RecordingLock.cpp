#include "hdf5/RecordingLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// The byte a recording locks (as an open-file-description lock, apart from
// the whole-file lock) to say that it is a recording. Far past any file's
// end; locks need no bytes there.
constexpr off_t recording_mark = 0x7ffffffffffffff0;

struct flock mark(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = recording_mark;
    range.l_len = 1;
    return range;
}

// File systems without locks: as HDF5's own driver, carry on unlocked.
bool no_locks(int error) { return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

} // namespace

namespace recording_file {
std::string error_text(int error) {
    switch (error) {
    case being_recorded: return "the file is being recorded now (in this or another program)";
    case being_read: return "the file is open in another program or in the viewer; close it there first";
    case being_written: return "another program has the file open for writing; close it there first";
    case file_deleted:
        return "the file was deleted, or its folder removed, during the recording: what it held is lost";
    case file_moved: return "the file, or its folder, was moved or renamed during the recording";
    case file_replaced: return "another file took the file's place during the recording";
    case file_overwritten:
        return "another program cut the file short or wrote over it during the recording: what it holds is not "
               "the recording";
    default: return std::generic_category().message(error);
    }
}
} // namespace recording_file

RecordingLock::RecordingLock(const std::string& path, Mode mode) {
    const bool record = mode == Mode::record;
    fd_ = ::open(path.c_str(), (record ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    if (::flock(fd_, (record ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        if (no_locks(error)) return;
        error_ = error == EWOULDBLOCK ? holder(fd_) : error;
        // Lost between the two looks: the holder has just let it go.
        if (error_ == 0) error_ = EWOULDBLOCK;
        release();
        return;
    }
    if (record) {
        struct flock range = mark(F_WRLCK);
        ::fcntl(fd_, F_OFD_SETLK, &range);
    }
}

RecordingLock::~RecordingLock() { release(); }

RecordingLock::RecordingLock(RecordingLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

RecordingLock& RecordingLock::operator=(RecordingLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

void RecordingLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int RecordingLock::holder(int fd) {
    struct flock range = mark(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK) return recording_file::being_recorded;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return 0;
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return recording_file::being_written;
    // A shared lock of this descriptor would be given up by a close only.
    ::flock(fd, LOCK_UN);
    return recording_file::being_read;
}
