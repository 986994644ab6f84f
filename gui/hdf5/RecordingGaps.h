#pragma once
// What the pre-open check found unreadable in a recording: members (raw
// images, record datasets, names the index holds but cannot give) and record
// datasets readable only up to some record. The check's child process writes
// it as text for the program; the program's readers of that file then leave
// those parts alone, so that they make no libhdf5 call on them that the
// child did not survive. A recording cut off by a kill has such gaps and is
// shown with what it holds.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class RecordingGaps {
public:
    void add_unreadable(const std::string& member);
    // Only the first `records` records of the dataset can be read.
    void limit_records(const std::string& member, uint64_t records);

    bool unreadable(const std::string& member) const { return unreadable_.count(member) != 0; }
    std::optional<uint64_t> record_limit(const std::string& member) const;
    // Members not readable at all, or not to their end.
    size_t damaged_members() const;
    // Their names, non-printable bytes as '?', a limited one with the
    // record it stops at.
    std::vector<std::string> damaged_names() const;
    bool empty() const { return unreadable_.empty() && limits_.empty(); }

    // One line per gap, each beginning with a fixed word, names in hex (a
    // damaged index can hold any bytes). Other lines are ignored when read.
    std::string to_text() const;
    static RecordingGaps from_text(const std::string& text);

    // What the last check of the file at `path` found; readers opening that
    // path take it. Replaced by every check.
    static void remember(const std::string& path, const RecordingGaps& gaps);
    static RecordingGaps known_for(const std::string& path);

    bool operator==(const RecordingGaps& other) const {
        return unreadable_ == other.unreadable_ && limits_ == other.limits_;
    }

private:
    std::set<std::string> unreadable_;
    std::map<std::string, uint64_t> limits_;
};
