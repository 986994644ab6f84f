// The simulated device's word file: parsing, and the replay of its bytes in
// reads of varying size and from any position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "device/sim/EndOfStreamFinders.h"
#include "device/sim/ReplayCycle.h"
#include "device/sim/SimWordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    device::SimWordFile file;
    try {
        file = device::parse_sim_words(text, "fuzz input");
    } catch (const error::NoSimFile&) {
        return 0;
    }
    if (file.reads.empty()) __builtin_trap(); // a parsed file always has a read
    const bool wide = file.width == device::SimWordFile::Width::Bits64;
    device::CGPX_Dummy_::ReplayCycle cycle(file.reads, wide);
    if (cycle.period() == 0 || cycle.period() % 4 != 0) __builtin_trap();
    std::vector<unsigned char> out(512);
    size_t capacity = 1;
    for (size_t delivered = 0; delivered < 3 * cycle.period() + 8; delivered += capacity) {
        cycle.copy(out.data(), capacity);
        capacity = capacity % out.size() + 1;
    }
    cycle.seek(size * 2 + 1);
    if (cycle.position() >= cycle.period()) __builtin_trap();

    // The device's own count over the replay: copies stop right after the
    // word that ends the last iteration, on a word boundary, and never
    // before the count is reached unless asked for less.
    cycle.seek(0);
    int remaining = 1 + static_cast<int>(size % 7);
    device::CGPX_Dummy_::EndOfStreamFinder32 narrow;
    device::CGPX_Dummy_::EndOfStreamFinder64 wide_finder;
    for (size_t delivered = 0, step = 4; remaining > 0 && delivered < 3 * cycle.period();
         step = step % out.size() + 4) {
        const size_t count = step / 4 * 4;
        const size_t got = cycle.copy_scanned(out.data(), count, [&](const uint32_t* values, size_t n) {
            return wide ? wide_finder.take(values, n, remaining) : narrow.take(values, n, remaining);
        });
        if (got > count || got % 4 != 0 || (got < count && remaining != 0)) __builtin_trap();
        if (remaining == 0 && wide && (delivered + got) % 8 != 0) __builtin_trap();
        delivered += got;
    }
    return 0;
}
