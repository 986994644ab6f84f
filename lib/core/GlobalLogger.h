#pragma once

#include <functional>
#include <memory>
#include <mutex>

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

// A client's logger callback: (its argument, first text, second text).
using LoggerCallback = void (*)(void*, const char*, const char*);

// Every later message goes to the callback with its argument; a null
// callback drops them.
void set_global_logger_callback(void* priv, LoggerCallback callback);
