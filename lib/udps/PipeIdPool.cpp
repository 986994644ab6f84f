/*
 * Released ids wait in a deque under one mutex; a new number is made only when that deque is
 * empty.
 */
#include "udps/PipeIdPool.h"

namespace udps {

int32_t PipeIdPool::take_pipe_id() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) free_.push_back(next_++);
    const int32_t id = free_.front();
    free_.pop_front();
    return id;
}

void PipeIdPool::release_pipe_id(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_front(id);
}

} // namespace udps
