#include "vocabulary/shared/TotCorrectionTable.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "core/RegularFile.h"

namespace vocabulary {

namespace {

// Reads the whitespace-separated values of one line from left to right.
class LineFields {
public:
    explicit LineFields(const std::string& line) : at_(line.data()), end_(line.data() + line.size()) {}

    bool unsigned32(uint32_t& out) {
        uint64_t value = 0;
        if (!start() || !finish(std::from_chars(at_, end_, value)) || value > std::numeric_limits<uint32_t>::max())
            return false;
        out = static_cast<uint32_t>(value);
        return true;
    }

    // Written either as a signed value or as its unsigned 32-bit form. As
    // the last value of a line it may be followed by any text.
    bool last_signed_or_unsigned32(uint32_t& out) {
        int64_t value = 0;
        if (!start()) return false;
        const auto result = std::from_chars(at_, end_, value);
        if (result.ec != std::errc() || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<uint32_t>::max())
            return false;
        out = static_cast<uint32_t>(value);
        return true;
    }

    bool real(double& out) {
        double value = 0.0;
        if (!start() || !finish(std::from_chars(at_, end_, value)) || !std::isfinite(value)) return false;
        out = value;
        return true;
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    bool start() {
        while (at_ != end_ && blank(*at_)) ++at_;
        return at_ != end_;
    }

    // A value ends at a blank or at the end of the line.
    bool finish(std::from_chars_result result) {
        if (result.ec != std::errc() || (result.ptr != end_ && !blank(*result.ptr))) return false;
        at_ = result.ptr;
        return true;
    }

    const char* at_;
    const char* end_;
};

// The entry a line describes, or false when the line names none.
bool parse_line(const std::string& line, uint32_t& index, TotEntry& entry) {
    if (!line.empty() && line[0] == '#') return false;
    LineFields fields(line);
    TotEntry read;
    const bool complete = fields.unsigned32(index) && fields.unsigned32(read.lo1) && fields.unsigned32(read.hi1) &&
                          fields.real(read.k1) && fields.unsigned32(read.lo2) && fields.unsigned32(read.hi2) &&
                          fields.real(read.k2) && fields.real(read.spare) &&
                          fields.last_signed_or_unsigned32(read.offset);
    if (!complete || index >= TotCorrectionTable::kChannels) return false;
    entry = read;
    return true;
}

// A double time as an unsigned 64-bit time: negative values wrap as integer
// arithmetic would; values beyond the range are held at its ends.
uint64_t to_time(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= 2.0 * kTwo63) return std::numeric_limits<uint64_t>::max();
    if (value >= 0.0) return static_cast<uint64_t>(value);
    if (value < -kTwo63) return uint64_t{1} << 63;
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// 1024 lines of a few numbers each; anything far beyond is no table.
constexpr std::size_t kMaxTotFileBytes = std::size_t{16} << 20;

} // namespace

bool operator==(const TotEntry& a, const TotEntry& b) {
    return a.lo1 == b.lo1 && a.hi1 == b.hi1 && a.k1 == b.k1 && a.lo2 == b.lo2 && a.hi2 == b.hi2 && a.k2 == b.k2 &&
           a.spare == b.spare && a.offset == b.offset;
}

TotCorrection tot_correct(const TotEntry& e, uint64_t first, uint64_t second) {
    const uint32_t width = static_cast<uint32_t>(first > second ? first - second : second - first);
    const uint64_t earlier = first < second ? first : second;
    double correction = 0.0;
    if (e.lo1 < width && width <= e.hi1) {
        correction = width * e.k1;
    } else if (e.lo2 < width && width <= e.hi2) {
        correction = (width - e.lo2) * e.k2 + e.lo2 * e.k1;
    } else {
        return {};
    }
    const double corrected = std::floor(correction + static_cast<double>(earlier)) + static_cast<int32_t>(e.offset);
    return {true, to_time(corrected)};
}

const TotEntry TotCorrectionTable::kDefaultEntry{};

TotCorrectionTable::TotCorrectionTable(std::string file_name) : file_name_(std::move(file_name)) {
    auto block = std::make_unique<Block>();
    if (!read_file_over(*block)) loaded_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(reload_mutex_);
    publish(std::move(block));
}

TotCorrectionTable::~TotCorrectionTable() = default;

void TotCorrectionTable::reload() {
    std::lock_guard<std::mutex> lock(reload_mutex_);
    if (!loaded()) return;
    auto block = std::make_unique<Block>(*blocks_.back());
    if (!read_file_over(*block)) {
        loaded_.store(false, std::memory_order_release);
        return;
    }
    if (*block != *blocks_.back()) publish(std::move(block));
}

bool TotCorrectionTable::read_file_over(Block& base) const {
    // Looked up in the working directory: a FIFO or a device placed there
    // counts as no file rather than holding up the device's construction.
    const RegularFileText file = read_regular_file(file_name_, kMaxTotFileBytes);
    if (file.refusal != FileRefusal::None) return false;
    std::istringstream in(file.text);
    std::string line;
    while (std::getline(in, line)) {
        uint32_t index = 0;
        TotEntry entry;
        if (parse_line(line, index, entry)) base[index] = entry;
    }
    return true;
}

void TotCorrectionTable::publish(std::unique_ptr<Block> block) {
    const Block* published = block.get();
    blocks_.push_back(std::move(block));
    current_.store(published, std::memory_order_release);
}

} // namespace vocabulary
