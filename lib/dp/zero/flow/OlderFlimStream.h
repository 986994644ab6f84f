#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// The older FLIM sign stream (FLIM devices whose input has no time-data
// field): no events, only the measurement's start and end, its statistics
// and the Nop watchdog.
template <class Word, ZeroVariant V>
class OlderFlimStream {
public:
    explicit OlderFlimStream(ZeroParts<Word, V>& parts) : p_(parts) {}

    bool in_use() const {
        return !kTwo && !p_.settings.in.time.present() && p_.settings.device_type == vocabulary::kDevTypeFLIM;
    }
    // The word at `i`; true when it is to be decoded again.
    bool word(size_t i, Word w);
    // The start ends where the stream stands: a running stream ends as its
    // end sign would end it.
    void end_where_it_stands();
    // Extra bytes the stream carries into the next block: the upper half of
    // a word the device lost half of.
    size_t realignment(const unsigned char* block, size_t block_bytes, size_t decodable_bytes) const;

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    // Idle bytes inside data words count as Nops, but their watchdog end is
    // not reported to the control thread.
    void nop(bool end_to_control);
    void end();

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
