// Diagnostics, error texts and version exports.
#include <cstdint>
#include <cstring>

#include "api/ClientLogger.h"
#include "core/error_messages.h"
#include "zkTDC1.h"

namespace api {

namespace {

// Stream markers an event-stream word is compared against, by index.
constexpr int32_t kMarkers32[] = {ZK_MARKER_SEPARATOR, ZK_MARKER_MILLISECOND, ZK_MARKER_STATISTICS};
// The same markers in the same order as the 32-bit table, so one index serves both word sizes.
constexpr int64_t kMarkers64[] = {ZK_MARKER_SEPARATOR, ZK_MARKER_MILLISECOND, ZK_MARKER_STATISTICS};

} // namespace

} // namespace api

using api::kMarkers32;
using api::kMarkers64;
using api::set_global_logger;

extern "C" {

int zk_dbg_set_logger(const zk_logger* logger) { return set_global_logger(logger); }

// The handle is ignored because all devices share one logger.
int zk_dbg_set_logger2(int /*handle*/, const zk_logger* logger) { return set_global_logger(logger); }

// Filters are not applied: both filter exports ignore their arguments and return -9000.
int zk_dbg_set_logger_filter(const char* /*filter*/) { return -9000; }

int zk_dbg_set_logger_filter2(int /*handle*/, const char* /*filter*/) { return -9000; }

void zk_get_err_msg(int code, char* buf) {
    if (!buf) return;
    const char* text = error_text(code);
    // Copies the text with its NUL. No length is passed in, so the caller must provide room for
    // the whole message.
    std::memcpy(buf, text, std::strlen(text) + 1);
}

void zk_tdc_config_get_library_version(int* version) {
    if (!version) return;
    // The caller's array must hold three ints.
    version[0] = 1;
    version[1] = 3017;
    version[2] = 5;
}

int zk_tdc_is_event(int index, const void* word, int word_bytes) {
    if (index < 0 || index > 2 || !word) return 0;
    if (word_bytes == 4) {
        int32_t value;
        // Copied bytewise because a word inside a client's buffer need not be aligned for its
        // type.
        std::memcpy(&value, word, sizeof value);
        return value == kMarkers32[index] ? 1 : 0;
    }
    if (word_bytes == 8) {
        int64_t value;
        std::memcpy(&value, word, sizeof value);
        return value == kMarkers64[index] ? 1 : 0;
    }
    // Word sizes other than 4 and 8 match no marker.
    return 0;
}

} // extern "C"
