/*
 * Keeps a count per digest in two maps and drops the older map whole when the newer one is full.
 */
#include "modules/module45/OutstandingFirstSends.h"

#include <utility>

void OutstandingFirstSends::add(std::uint64_t digest) {
    // A digest already in newer_ needs no new entry, so it forces no swap.
    if (newer_.size() >= kGeneration && newer_.count(digest) == 0) {
        std::swap(newer_, older_);
        newer_.clear();
    }
    ++newer_[digest];
}

bool OutstandingFirstSends::take(std::uint64_t digest) {
    return take_from(older_, digest) || take_from(newer_, digest);
}

bool OutstandingFirstSends::take_from(std::unordered_map<std::uint64_t, int>& generation, std::uint64_t digest) {
    const auto found = generation.find(digest);
    if (found == generation.end()) return false;
    // Erasing at zero lets empty() become true again.
    if (--found->second == 0) generation.erase(found);
    return true;
}
