/*
 * Keeps one scripted reply per function name behind a mutex, so replies can be set on one thread
 * and fetched on another. A call without a buffer gets the scripted length, one with a buffer gets
 * the bytes.
 */
#include "FakeCamTexts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::mutex mutex;
std::map<std::string, fake_tdc::TextReply> replies;

} // namespace

namespace fake_tdc {

void script_text(const std::string& function, TextReply reply) {
    std::lock_guard<std::mutex> lock(mutex);
    replies[function] = std::move(reply);
}

bool scripted_text(const std::string& function, char* buffer, std::size_t capacity, std::size_t* told) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = replies.find(function);
    if (it == replies.end()) return false;
    const TextReply& reply = it->second;
    if (!buffer) {
        if (told) *told = reply.query_length;
        return true;
    }
    // The copy stops at the smaller of room and text, but the count told is the scripted one
    // whatever was copied.
    std::memcpy(buffer, reply.bytes.data(), std::min(capacity, reply.bytes.size()));
    if (told) *told = reply.copy_count;
    return true;
}

void forget_texts() {
    std::lock_guard<std::mutex> lock(mutex);
    replies.clear();
}

} // namespace fake_tdc
