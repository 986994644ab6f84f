#include "WordFileGenerator.h"

#include <vector>

#include "DataMarks.h"

namespace start_slices {
namespace {

const char* const kKindNames[kFileKinds] = {"clean",  "subdevices",         "orphan-ends", "blocks",  "no-start",
                                            "no-end", "only-all-ones-ends", "signs-only",  "between", "soup"};

// Writes the pieces of a word file: data words of the set-up's kind, signs,
// blocks and measurements.
class StreamWriter {
public:
    StreamWriter(Rng& rng, const ProcessingSetup& setup) : rng_(rng), width_(setup.width), data_(setup.data) {}

    WordFile file() const { return {width_, words_}; }

    // Marked data words, for outside measurements; or data words that keep
    // clear of the marks and are never of random value, for inside them.
    void mark(bool marked) { marked_ = marked; }
    void keep_clear_of_marks() { clear_ = true; }
    size_t size() const { return words_.size(); }

    void sign(unsigned c) { words_.push_back(sign_word(width_, c)); }

    // One piece of data: a single word, or a group that the processing
    // assembles into one event (a quad, a pair, a particle of three quads).
    void data() {
        if (!clear_ && rng_.chance(15)) {
            words_.push_back(any_data_word());
            return;
        }
        switch (data_) {
        case DataKind::Quads: group(4, 0); break;
        case DataKind::PairHits: group(2, 0); break;
        case DataKind::HrHits:
            if (rng_.chance(70)) {
                for (uint32_t quad = 0; quad < 3; ++quad) group(4, 4 * quad);
            } else {
                group(4, 4 * static_cast<uint32_t>(rng_.below(4)));
            }
            break;
        default: words_.push_back(single_data_word()); break;
        }
    }

    void data_run(size_t most) {
        const size_t n = rng_.below(most + 1);
        for (size_t k = 0; k < n; ++k) data();
    }

    // Announces the subdevice of the following signs.
    void subdevice(uint64_t number) {
        sign(code::kSubdeviceFollows);
        words_.push_back(number);
    }

    // A subdevice number: mostly 0 or 1, else up to 40, sometimes a sign's
    // value.
    uint64_t random_subdevice() {
        if (rng_.chance(10)) return sign_word(width_, static_cast<unsigned>(rng_.below(16)));
        if (rng_.chance(70)) return rng_.below(2);
        return rng_.below(41);
    }

    // StatBegin and its cells: mostly the full 64, else cut anywhere.
    void statistics_block(bool cut) {
        sign(code::kStatBegin);
        const size_t n = cut ? rng_.below(kStatisticsCells + 8) : kStatisticsCells;
        for (size_t k = 0; k < n; ++k) words_.push_back(cut ? cell() : rng_.below(0x10000));
    }

    // RamBegin and its cells: the full 2048, or cut anywhere.
    void ram_block(bool cut) {
        sign(code::kRamBegin);
        const size_t n = cut ? rng_.below(kRamCells + 60) : kRamCells;
        // Mostly one kind of cell a block: a block of sign values is the
        // hard case, a block of random cells the common one.
        const unsigned style = static_cast<unsigned>(rng_.below(4));
        for (size_t k = 0; k < n; ++k) words_.push_back(style == 0 ? cell() : style == 1 ? sign_cell() : ram_cell());
    }

    // The word that ends a measurement: EndOfMeasure, or the word of all
    // ones.
    unsigned end_code() { return rng_.chance(75) ? code::kEnd : code::kAllOnes; }

    // One measurement of the subdevice last named: StartMeasure, data, maybe
    // blocks and other signs, the end; `blocks` allows blocks cut short.
    void measurement(bool blocks, unsigned end) {
        sign(code::kStart);
        data_run(10);
        if (rng_.chance(20)) other_signs();
        data_run(4);
        if (rng_.chance(blocks ? 40 : 15)) statistics_block(blocks && rng_.chance(50));
        if (blocks && rng_.chance(35)) ram_block(rng_.chance(50));
        if (rng_.chance(10)) data_run(3);
        sign(end);
    }

    // StartMeasure, data, maybe a full statistics block, EndOfMeasure.
    void plain_measurement() {
        sign(code::kStart);
        data_run(10);
        if (rng_.chance(30)) statistics_block(false);
        sign(code::kEnd);
    }

    // A measurement of two subdevices, each announced before its start and
    // its end, the ends in either order and data between.
    void two_subdevice_measurement() {
        const uint64_t a = rng_.chance(80) ? 0 : random_subdevice();
        const uint64_t b = rng_.chance(80) ? 1 : random_subdevice();
        subdevice(a);
        sign(code::kStart);
        data_run(3);
        subdevice(b);
        sign(code::kStart);
        data_run(5);
        if (rng_.chance(20)) statistics_block(rng_.chance(30));
        const bool swap = rng_.chance(50);
        subdevice(swap ? b : a);
        sign(end_code());
        data_run(3);
        subdevice(swap ? a : b);
        sign(end_code());
    }

    // Signs that neither start nor end anything in most set-ups.
    void other_signs() {
        static const unsigned codes[] = {code::kMasterReset, 4, 5, 6, 7, 8, 9, code::kTick, code::kNop,
                                         code::kDummyNop};
        const size_t n = rng_.between(1, 3);
        for (size_t k = 0; k < n; ++k) {
            // DummyNop ends a running measurement as a bad acquisition:
            // rarely.
            const unsigned c = codes[rng_.below(rng_.chance(95) ? 9 : 10)];
            sign(c);
        }
    }

    // Any sign, and a subdevice number after SubDeviceNumberFollow.
    void any_sign() {
        const unsigned c = static_cast<unsigned>(rng_.below(16));
        if (c == code::kSubdeviceFollows) {
            subdevice(random_subdevice());
        } else {
            sign(c);
        }
    }

    // A word that is not a sign: of any value, or in a 64-bit file with one
    // half of a sign's value.
    uint64_t any_data_word() {
        if (width_ == 32) return rng_.below(0xFFFFFFF0ull);
        if (rng_.chance(25)) return half_sign_word();
        uint64_t w = rng_.next();
        if (w >= 0xFFFFFFFFFFFFFFF0ull) w &= 0x7FFFFFFFFFFFFFFFull;
        return w;
    }

private:
    // A 64-bit data word with a sign's value in its lower or its upper half:
    // data to the processing, but a device that looks at halves could take
    // it for a sign.
    uint64_t half_sign_word() {
        const uint64_t low_sign = 0xFFFFFFF0ull | rng_.below(16);
        if (rng_.chance(50)) return (rng_.below(0xFFFFFFFFull) << 32) | low_sign;
        return 0xFFFFFFFF00000000ull | rng_.below(0xFFFFFFF0ull);
    }

    // A 64-bit data word's upper half: a time tag, or nothing.
    uint64_t upper() { return width_ == 64 && rng_.chance(70) ? rng_.below(0x10000) << 32 : 0; }

    uint64_t hit(uint32_t channel, uint32_t time) {
        if (marked_) time |= marks::kHitTime;
        return upper() | (static_cast<uint64_t>(channel & 0xF) << 28) | (time & 0x0FFFFFFF);
    }

    uint64_t single_data_word() {
        switch (data_) {
        case DataKind::TdcHits: {
            const uint32_t channel = static_cast<uint32_t>(rng_.chance(80) ? rng_.below(4) : rng_.below(15));
            const uint32_t time =
                static_cast<uint32_t>(rng_.chance(80) ? rng_.between(1, 0xFFFF) : rng_.below(1u << 27));
            return hit(channel, time);
        }
        case DataKind::Counts: {
            // A few counts in random nibbles, or none (a time step).
            uint32_t w = 0;
            const size_t n = rng_.below(4);
            for (size_t k = 0; k < n; ++k) w |= static_cast<uint32_t>(rng_.between(1, 15)) << (4 * rng_.below(8));
            if (w >= 0xFFFFFFF0u) w &= 0x7FFFFFFFu;
            return (width_ == 64 ? rng_.below(0x100) << 32 : 0) | w;
        }
        case DataKind::Positions: {
            const uint64_t w = width_ == 64 ? (rng_.below(0x100000) << 32) | rng_.below(0x100000000ull)
                                            : rng_.below(0xFFFFFFF0ull);
            if (!clear_) return w;
            const uint64_t inside = w & (marks::kPosition - 1);
            return marked_ ? inside | marks::kPosition : inside;
        }
        default: return hit(static_cast<uint32_t>(rng_.below(4)), static_cast<uint32_t>(rng_.between(1, 0xFFFF)));
        }
    }

    // The hits of one particle on `count` line ends from channel `first`:
    // pairs of ends around one time, inside the default windows.
    void group(uint32_t count, uint32_t first) {
        const uint32_t t = static_cast<uint32_t>(rng_.between(5000, 200000));
        for (uint32_t k = 0; k < count; k += 2) {
            const uint32_t d = static_cast<uint32_t>(rng_.below(1500));
            words_.push_back(hit(first + k, t + d));
            words_.push_back(hit(first + k + 1, t - d));
        }
    }

    // A block cell of any sort.
    uint64_t cell() {
        switch (rng_.below(4)) {
        case 0: return sign_cell();
        case 1: return ram_cell();
        case 2: return any_data_word();
        default: return single_data_word();
        }
    }

    // A cell of a sign's value, mostly of the signs that start, end or
    // announce.
    uint64_t sign_cell() {
        static const unsigned codes[] = {code::kEnd,     code::kSubdeviceFollows, code::kStart,
                                         code::kAllOnes, code::kRamBegin,         code::kStatBegin};
        const unsigned c = rng_.chance(80) ? codes[rng_.below(6)] : static_cast<unsigned>(rng_.below(16));
        return sign_word(width_, c);
    }

    // A RAM cell: a count, mostly small.
    uint64_t ram_cell() { return rng_.chance(70) ? rng_.below(16) : any_data_word(); }

    Rng& rng_;
    const unsigned width_;
    const DataKind data_;
    bool marked_ = false;
    bool clear_ = false;
    std::vector<uint64_t> words_;
};

// A piece of a soup: anything the other kinds write.
void soup_piece(Rng& rng, StreamWriter& w) {
    switch (rng.below(9)) {
    case 0:
    case 1: w.measurement(true, w.end_code()); break;
    case 2: w.two_subdevice_measurement(); break;
    case 3: w.data_run(6); break;
    case 4: w.sign(w.end_code()); break;
    case 5: w.subdevice(w.random_subdevice()); break;
    case 6:
        if (rng.chance(50)) {
            w.statistics_block(true);
        } else {
            w.ram_block(true);
        }
        break;
    case 7: w.any_sign(); break;
    default: w.sign(code::kStart); break;
    }
}

} // namespace

const char* file_kind_name(FileKind kind) { return kKindNames[static_cast<unsigned>(kind)]; }

bool file_kind_of(const std::string& name, FileKind& kind) {
    for (unsigned k = 0; k < kFileKinds; ++k) {
        if (name != kKindNames[k]) continue;
        kind = static_cast<FileKind>(k);
        return true;
    }
    return false;
}

FileKind random_file_kind(Rng& rng) {
    static const std::vector<unsigned> weights = {10, 10, 10, 14, 6, 4, 5, 4, 10, 27};
    return static_cast<FileKind>(rng.weighted(weights));
}

GeneratedFile generate_word_file(Rng& rng, const ProcessingSetup& setup, FileKind kind) {
    CaseSettings settings;
    // The 64-bit set-ups have the new signs anyway.
    settings.new_signs = kind == FileKind::OnlyAllOnesEnds || (setup.width == 32 && rng.chance(25));
    if (kind == FileKind::Subdevices && rng.chance(50)) settings.subdevice_mask = 3;
    StreamWriter w(rng, setup);
    const size_t measurements = rng.between(1, 5);
    switch (kind) {
    case FileKind::Clean:
        for (size_t k = 0; k < measurements; ++k) w.measurement(false, code::kEnd);
        break;
    case FileKind::Subdevices:
        // Half the files begin with a measurement that names no subdevice:
        // a start at the file's beginning reads it as subdevice 0.
        if (rng.chance(50)) w.measurement(false, w.end_code());
        for (size_t k = 0; k < measurements; ++k) {
            if (rng.chance(60)) {
                w.two_subdevice_measurement();
            } else {
                w.subdevice(w.random_subdevice());
                w.measurement(false, w.end_code());
            }
        }
        break;
    case FileKind::OrphanEnds:
        if (rng.chance(30)) w.sign(w.end_code());
        for (size_t k = 0; k < measurements; ++k) {
            w.measurement(false, w.end_code());
            if (rng.chance(40)) w.data_run(3);
            if (rng.chance(60)) w.sign(w.end_code());
        }
        break;
    case FileKind::Blocks:
        for (size_t k = 0; k < measurements; ++k) w.measurement(true, w.end_code());
        break;
    case FileKind::NoStart:
        for (size_t k = 0; k < measurements; ++k) {
            w.data_run(6);
            if (rng.chance(15)) w.statistics_block(rng.chance(50));
            w.sign(w.end_code());
        }
        break;
    case FileKind::NoEnd:
        for (size_t k = 0; k < measurements; ++k) {
            w.sign(code::kStart);
            w.data_run(12);
            // A statistics block cut short takes the words after it in
            // place of its cells, up to where an end would be due.
            if (rng.chance(40)) w.statistics_block(true);
        }
        break;
    case FileKind::OnlyAllOnesEnds:
        for (size_t k = 0; k < measurements; ++k) w.measurement(false, code::kAllOnes);
        break;
    case FileKind::SignsOnly: {
        const size_t n = rng.between(1, 30);
        for (size_t k = 0; k < n; ++k) w.any_sign();
        break;
    }
    case FileKind::Between:
        // Plain measurements whose end every processing takes, the words
        // between them marked.
        w.keep_clear_of_marks();
        for (size_t k = 0; k < measurements; ++k) {
            w.mark(true);
            w.data_run(4);
            w.mark(false);
            w.plain_measurement();
        }
        break;
    case FileKind::Soup: {
        const size_t n = rng.between(2, 14);
        for (size_t k = 0; k < n; ++k) soup_piece(rng, w);
        break;
    }
    }
    // The simulated device needs at least one word.
    if (w.size() == 0) w.sign(code::kNop);
    return {kind, w.file(), settings};
}

} // namespace start_slices
