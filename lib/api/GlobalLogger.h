#pragma once

#include <functional>
#include <memory>
#include <mutex>

struct zk_logger;

namespace Log_ {

// The replaceable two-text logger callback. Every device facade holds the one
// shared instance, so a replacement is seen by all of them at once.
class Logger {
public:
    using Callable = std::function<void(const char*, const char*)>;

    Logger();
    void operator()(const char* first, const char* second) const;
    void replace(Callable callable);
    void reset_to_default();

private:
    mutable std::mutex mutex_;
    Callable callable_;
};

} // namespace Log_

std::shared_ptr<Log_::Logger> get_global_logger();

// Installs the client's callback (copied out of the record), or the default
// one for a null record. Always 0.
int set_global_logger(const zk_logger* record);
