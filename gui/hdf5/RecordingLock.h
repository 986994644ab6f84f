#pragma once
// Who may have a recording's file: a recording holds it exclusively, the
// viewer shared, each on a descriptor of its own that it keeps while it
// works with the file. The lock is taken before anything cuts or reads the
// file, and does not depend on HDF5's own locking, which a user may switch
// off (HDF5_USE_FILE_LOCKING=FALSE, common on network file systems).
// A recording also marks the file as one being recorded, so that a refusal
// can tell a recording from another program that writes the file.

#include <string>

// Why a file cannot be had or was lost: the driver's and the lock's own
// reasons, beside the system's error numbers (which are positive).
namespace recording_file {
constexpr int being_recorded = -1;   // a recording (of this or another program) writes it
constexpr int being_read = -2;       // another program or the viewer has it open for reading
constexpr int file_deleted = -3;     // the path names nothing, the file has no name left
constexpr int file_moved = -4;       // the path names nothing, the file lives on elsewhere
constexpr int file_replaced = -5;    // the path names another file
constexpr int being_written = -6;    // another program has it open for writing
constexpr int file_overwritten = -7; // another program cut it or wrote over what the recording wrote

// The user's words for a reason: the ones above, or the system's text.
std::string error_text(int error);
} // namespace recording_file

class RecordingLock {
public:
    enum class Mode { record, read };

    RecordingLock() = default;
    // Opens the file (a recording creates it, never cuts it) and locks it;
    // error() says why not.
    RecordingLock(const std::string& path, Mode mode);
    ~RecordingLock();
    RecordingLock(RecordingLock&& other) noexcept;
    RecordingLock& operator=(RecordingLock&& other) noexcept;
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    bool held() const { return fd_ >= 0 && error_ == 0; }
    // 0, a system error number, or a reason of recording_file.
    int error() const { return error_; }
    // The descriptor the lock is held on; -1 when none.
    int fd() const { return fd_; }

    // Who holds the file open at `fd` (a descriptor that holds no lock
    // itself) against an exclusive lock: a recording, another writer or
    // readers; 0 when nobody does.
    static int holder(int fd);

private:
    void release();

    int fd_ = -1;
    int error_ = 0;
};
