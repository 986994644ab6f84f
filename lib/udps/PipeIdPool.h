#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

namespace udps {

// Ids of all pipes of one device, of every kind: from 0 upwards, a released
// id is handed out again before a new one, the most recently released first.
// Shared by the pipe list and its pipes, which give their id back when they
// are destroyed, possibly after the list itself.
class PipeIdPool {
public:
    int32_t take_pipe_id();
    void release_pipe_id(int32_t id);

private:
    std::mutex mutex_;
    int32_t next_ = 0;
    std::deque<int32_t> free_;
};

} // namespace udps
