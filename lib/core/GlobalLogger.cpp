/*
 * Keeps one process-wide message callback, created on first request with a default that writes to
 * standard error. Replacing the callable changes what the shared object calls, so holders of the
 * pointer need not fetch it again.
 */
#include "core/GlobalLogger.h"

#include <cstdio>


namespace {

void default_logger(const char* first, const char* second) {
    std::fprintf(stderr, "%s: %s\n", first ? first : "", second ? second : "");
}

} // namespace

namespace Log_ {

Logger::Logger() : callable_(default_logger) {}

void Logger::operator()(const char* first, const char* second) const {
    // The callable is copied under the lock and run after its release, so a callback may itself
    // log or call replace without deadlock.
    Callable callable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callable = callable_;
    }
    callable(first, second);
}

void Logger::replace(Callable callable) {
    std::lock_guard<std::mutex> lock(mutex_);
    callable_ = std::move(callable);
}

void Logger::reset_to_default() { replace(default_logger); }

} // namespace Log_

std::shared_ptr<Log_::Logger> get_global_logger() {
    static std::mutex logger_mutex;
    static std::shared_ptr<Log_::Logger> logger;
    std::lock_guard<std::mutex> lock(logger_mutex);
    if (!logger) logger = std::make_shared<Log_::Logger>();
    return logger;
}

void set_global_logger_callback(void* priv, LoggerCallback callback) {
    get_global_logger()->replace([priv, callback](const char* first, const char* second) {
        if (callback) callback(priv, first, second);
    });
}
