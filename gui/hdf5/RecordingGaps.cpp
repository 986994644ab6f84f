#include "hdf5/RecordingGaps.h"

#include <mutex>
#include <sstream>

namespace {

const char* const unreadable_word = "unreadable";
const char* const limit_word = "records";

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(char(high << 4 | low));
    }
    return bytes;
}

struct Known {
    std::mutex lock;
    std::map<std::string, RecordingGaps> by_path;
};

Known& known() {
    static Known instance;
    return instance;
}

} // namespace

void RecordingGaps::add_unreadable(const std::string& member) {
    unreadable_.insert(member);
    limits_.erase(member);
}

void RecordingGaps::limit_records(const std::string& member, uint64_t records) {
    if (unreadable(member)) return;
    const auto it = limits_.find(member);
    if (it == limits_.end() || records < it->second) limits_[member] = records;
}

std::optional<uint64_t> RecordingGaps::record_limit(const std::string& member) const {
    const auto it = limits_.find(member);
    if (it == limits_.end()) return std::nullopt;
    return it->second;
}

size_t RecordingGaps::damaged_members() const { return unreadable_.size() + limits_.size(); }

std::vector<std::string> RecordingGaps::damaged_names() const {
    std::vector<std::string> names;
    auto printable = [](std::string name) {
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
        return name;
    };
    for (const std::string& member : unreadable_) names.push_back(printable(member));
    for (const auto& [member, records] : limits_)
        names.push_back(printable(member) + " (from record " + std::to_string(records) + ")");
    return names;
}

std::string RecordingGaps::to_text() const {
    std::string text;
    for (const std::string& member : unreadable_) text += std::string(unreadable_word) + " " + to_hex(member) + "\n";
    for (const auto& [member, records] : limits_)
        text += std::string(limit_word) + " " + to_hex(member) + " " + std::to_string(records) + "\n";
    return text;
}

RecordingGaps RecordingGaps::from_text(const std::string& text) {
    RecordingGaps gaps;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, hex, rest;
        if (!(fields >> word >> hex)) continue;
        const auto member = from_hex(hex);
        if (!member) continue;
        if (word == unreadable_word && !(fields >> rest)) {
            gaps.add_unreadable(*member);
        } else if (word == limit_word) {
            unsigned long long records = 0;
            if ((fields >> records) && !(fields >> rest)) gaps.limit_records(*member, records);
        }
    }
    return gaps;
}

void RecordingGaps::remember(const std::string& path, const RecordingGaps& gaps) {
    Known& k = known();
    const std::lock_guard<std::mutex> guard(k.lock);
    if (gaps.empty())
        k.by_path.erase(path);
    else
        k.by_path[path] = gaps;
}

RecordingGaps RecordingGaps::known_for(const std::string& path) {
    Known& k = known();
    const std::lock_guard<std::mutex> guard(k.lock);
    const auto it = k.by_path.find(path);
    return it == k.by_path.end() ? RecordingGaps() : it->second;
}
