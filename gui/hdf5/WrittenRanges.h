#pragma once

#include <hdf5.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

using ByteRange = std::pair<haddr_t, haddr_t>; // [first, second)

// The parts of a file that have ever been written, merged. A part never
// written holds nothing a reader could miss, whatever points at it.
class WrittenRanges {
public:
    void add(ByteRange range) {
        if (range.first >= range.second) return;
        auto it = ranges_.upper_bound(range.first);
        if (it != ranges_.begin() && std::prev(it)->second >= range.first) --it;
        while (it != ranges_.end() && it->first <= range.second) {
            range.first = std::min(range.first, it->first);
            range.second = std::max(range.second, it->second);
            it = ranges_.erase(it);
        }
        ranges_.emplace(range.first, range.second);
    }

    void cut_from(haddr_t end) {
        auto it = ranges_.lower_bound(end);
        ranges_.erase(it, ranges_.end());
        if (!ranges_.empty() && ranges_.rbegin()->second > end) ranges_.rbegin()->second = end;
    }

    // The written parts of `range`, in order.
    std::vector<ByteRange> within(ByteRange range) const {
        std::vector<ByteRange> parts;
        auto it = ranges_.upper_bound(range.first);
        if (it != ranges_.begin()) --it;
        for (; it != ranges_.end() && it->first < range.second; ++it) {
            const haddr_t from = std::max(range.first, it->first), to = std::min(range.second, it->second);
            if (from < to) parts.emplace_back(from, to);
        }
        return parts;
    }

private:
    std::map<haddr_t, haddr_t> ranges_; // first -> end
};
