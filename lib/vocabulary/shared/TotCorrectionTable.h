#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vocabulary {

// Walk correction of one channel: a pulse of width w in (lo1, hi1] moves its
// arrival time by w * k1; in (lo2, hi2] by (w - lo2) * k2 + lo2 * k1, which
// is continuous at lo2 when hi1 == lo2. Other widths are not pulses.
struct TotEntry {
    uint32_t lo1 = 0;
    uint32_t hi1 = 100;
    double k1 = 0.3;
    uint32_t lo2 = 100;
    uint32_t hi2 = 200;
    double k2 = 0.3;
    double spare = 1.0;
    uint32_t offset = 0; // a signed 32-bit value in unsigned form
};

bool operator==(const TotEntry& a, const TotEntry& b);
inline bool operator!=(const TotEntry& a, const TotEntry& b) { return !(a == b); }

struct TotCorrection {
    bool accepted = false;
    uint64_t time = 0;
};

// The earlier of the two edge times, corrected for the width between them.
TotCorrection tot_correct(const TotEntry& entry, uint64_t first, uint64_t second);

// Per-channel walk corrections, read from a text file of lines
// "index lo1 hi1 k1 lo2 hi2 k2 spare offset" ('#' starts a comment line).
//
// The processing thread reads entries while a client thread may reload the
// file for the next measurement. Readers see one immutable block of all
// entries through an atomic pointer, so a reading takes no lock and never
// sees half a reload. A reload that changes something publishes a new block;
// the old ones stay until the table goes, since a reader may still hold
// one. Their number grows only with real changes of the file.
class TotCorrectionTable {
public:
    static constexpr std::size_t kChannels = 1024;
    using Block = std::array<TotEntry, kChannels>;

    // Starts from the defaults and reads `file_name`. A file that cannot be
    // opened leaves the defaults and switches later reloads off for good.
    explicit TotCorrectionTable(std::string file_name);
    ~TotCorrectionTable();

    TotCorrectionTable(const TotCorrectionTable&) = delete;
    TotCorrectionTable& operator=(const TotCorrectionTable&) = delete;

    // Reads the file again over the current entries (entries it does not
    // name keep their values). Does nothing once the file has been missing.
    void reload();

    // Entry of a channel; an index beyond the table gets the defaults.
    const TotEntry& entry(std::size_t index) const {
        if (index >= kChannels) return kDefaultEntry;
        return (*current_.load(std::memory_order_acquire))[index];
    }
    // All entries of one state of the file.
    const Block& entries() const { return *current_.load(std::memory_order_acquire); }

    bool loaded() const { return loaded_.load(std::memory_order_acquire); }
    const std::string& file_name() const { return file_name_; }

private:
    static const TotEntry kDefaultEntry;

    // Reads the file over `base`; false when it cannot be opened.
    bool read_file_over(Block& base) const;
    void publish(std::unique_ptr<Block> block);

    const std::string file_name_;
    std::atomic<bool> loaded_{true};
    std::atomic<const Block*> current_{nullptr};
    // Every block ever published, the current one last; guarded by
    // reload_mutex_, which also keeps reloads one at a time.
    std::mutex reload_mutex_;
    std::vector<std::unique_ptr<const Block>> blocks_;
};

} // namespace vocabulary
