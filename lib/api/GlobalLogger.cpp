/*
 * Keeps one process-wide logger whose callback can be swapped while other threads log through it.
 * Installing a client record wraps its callback and private pointer in a closure, and a null
 * record brings back the stderr default.
 */
#include "api/GlobalLogger.h"

#include <cstdio>

#include "zkTDC1.h"

namespace {

void default_logger(const char* first, const char* second) {
    std::fprintf(stderr, "%s: %s\n", first ? first : "", second ? second : "");
}

} // namespace

namespace Log_ {

Logger::Logger() : callable_(default_logger) {}

void Logger::operator()(const char* first, const char* second) const {
    // The callback is copied under the lock but run outside it, so a callback that itself logs or
    // replaces the logger does not deadlock.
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

int set_global_logger(const zk_logger* record) {
    auto logger = get_global_logger();
    if (!record) {
        logger->reset_to_default();
        return 0;
    }
    // The record need not outlive the call: copy what it holds.
    void* priv = record->priv;
    auto callback = record->callback;
    // A record with a null callback silences the logger.
    logger->replace([priv, callback](const char* first, const char* second) {
        if (callback) callback(priv, first, second);
    });
    return 0;
}
