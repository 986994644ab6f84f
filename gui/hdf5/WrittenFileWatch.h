#pragma once
// Notices, at each flush of a recording, that its file is no longer what
// the recording wrote: the path names another file or none (deleted,
// moved, replaced), or another program cut the file or wrote over it in
// place (`cp other.h5 rec.h5`, `truncate`: the same file, other bytes).
// The second shows in the file's start, which only a flush rewrites: after
// each flush the watch keeps it and the file's size, and before the next
// it finds them as they were. Writes of another program that leave the
// start and the size alone are not seen.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class WrittenFileWatch {
public:
    WrittenFileWatch() = default;
    // `fd`: a descriptor of the file, kept open by the caller.
    WrittenFileWatch(const std::string& path, int fd);

    // 0 while the file is the recording's, else a reason of recording_file.
    int check() const;
    // After a completed flush: the file as it is now is the recording's.
    void remember();

private:
    int lost_name() const;

    std::string path_; // absolute
    int fd_ = -1;
    std::vector<unsigned char> start_; // empty before the first flush
    off_t size_ = 0;
};
