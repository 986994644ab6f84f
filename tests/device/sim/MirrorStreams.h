#pragma once

// The simulated device keeps a copy of how the data processing reads the
// stream it replays (ProcessingMirror): where the processing ends a
// measurement, and which words end whatever it has open when an interrupt
// comes. Two roads that must give the same result: seeded random streams go
// down both, the real processing (a "rig" of a dp test) and the mirror, one
// stream after the other as the device replays them. They must agree on the
// measurements ended; the closing words must end exactly what the
// processing has open; and a well-formed measurement after them must end
// once on both sides, the stream being back in step for the next one.
//
// A rig offers:
//   using Word;
//   void device_start();                       // flags as a device start leaves them
//   void feed(const std::vector<Word>&, Rng&); // in pieces the rig chooses
//   size_t consumed();                         // words the processing has read
//   int ends();                                // ends reported to the control thread
//   bool open();                               // a measurement the processing would still end
//   bool ends_at_every_end_sign();             // the closing always carries an end
//   size_t words_per_read();                   // words of the processing's read unit

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device/sim/ProcessingMirror.h"
#include "device/sim/StreamReading.h"

namespace mirror_test {

using CGPX_Dummy_::Processing;
using CGPX_Dummy_::ProcessingMirror;
using CGPX_Dummy_::StreamReading;
using Rng = std::mt19937_64;

enum SignCode : unsigned {
    kEndOfMeasure = 0,
    kSubDeviceNumberFollow = 2,
    kDummyNop = 3,
    kFrameStart = 6,
    kFrameEnd = 8,
    kStatBegin = 11,
    kStartMeasure = 12,
    kRamBegin = 13,
    kNop = 14,
    kMinusOne = 15,
};

// The reading of a device as the simulated device takes it from its
// settings.
inline StreamReading reading_for(int dp_type, int device_type, bool new_signs, int subdevice_mask = 0,
                                 bool tdc_path = true, int device_class = 2) {
    CGPX_Dummy_::DeviceReading device;
    device.dp_type = dp_type;
    device.device_type = device_type;
    device.device_class = device_class;
    device.new_signs = new_signs;
    device.subdevice_mask = subdevice_mask;
    device.tdc_path = tdc_path;
    return CGPX_Dummy_::stream_reading(device);
}

template <class Word>
constexpr Word sign(unsigned code) {
    return static_cast<Word>(static_cast<Word>(~Word{0}) - 0xF) | static_cast<Word>(code);
}

// 32-bit words as words of the given width: sign words become the signs of
// that width, other words keep their value.
template <class Word>
std::vector<Word> widened(const std::vector<uint32_t>& words) {
    std::vector<Word> wide;
    for (uint32_t w : words) wide.push_back(w >= sign<uint32_t>(kEndOfMeasure) ? sign<Word>(w & 0xF) : Word{w});
    return wide;
}

inline size_t below(Rng& rng, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
inline bool chance(Rng& rng, unsigned percent) { return below(rng, 100) < percent; }

// Hands `bytes` to a loop's test stream in pieces of 1 to 41 bytes, cut
// anywhere.
template <class Stream>
void add_in_pieces(Stream& stream, const std::vector<unsigned char>& bytes, Rng& rng) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, 1 + below(rng, 41));
        stream.add_piece({bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)});
        at += n;
    }
}

template <class T, size_t N>
T pick(Rng& rng, const T (&from)[N]) {
    return from[below(rng, N)];
}

// What the random streams are made of. `half_signs`: 64-bit data words with
// one half of sign value (0x00000000FFFFFFF0 | code and its mirror image),
// which only a reader of whole words takes for data.
// `board_units`: 32-bit words made of the 16-bit units a board frames its
// signs with (0xFFFF, then a sign unit 0xFFF0 to 0xFFFF), which pair into
// signs or data depending on the units before them.
struct Alphabet {
    bool half_signs = false;
    bool board_units = false;
};

// A block cell: mostly small data, sometimes of sign value, which inside a
// block is a cell like any other.
template <class Word>
Word cell(Rng& rng) {
    return chance(rng, 15) ? sign<Word>(static_cast<unsigned>(below(rng, 16))) : static_cast<Word>(below(rng, 0x400));
}

template <class Word>
void append_cells(std::vector<Word>& words, size_t count, Rng& rng) {
    for (size_t k = 0; k < count; ++k) words.push_back(cell<Word>(rng));
}

// 1 to 60 pieces, rich in the signs that open, close or announce something.
// After StatBegin and RamBegin a run of cells sometimes follows whose length
// is at or next to a block length of some processing (64 statistics entries,
// 32 for 64-bit words that carry two; 2048 RAM cells, 1024 for 64-bit words
// that carry two), so that blocks end exactly, early and late.
template <class Word>
std::vector<Word> random_stream(Rng& rng, const Alphabet& alphabet = {}) {
    static constexpr unsigned kWatched[] = {kEndOfMeasure, kSubDeviceNumberFollow, kDummyNop, kFrameStart, kFrameEnd,
                                            kStatBegin,    kStartMeasure,          kRamBegin, kNop,        kMinusOne};
    static constexpr unsigned kOthers[] = {1, 4, 5, 7, 9, 10};
    static constexpr uint32_t kNumbers[] = {0, 1, 20};
    static constexpr size_t kStatisticsRuns[] = {31, 32, 33, 63, 64, 65};
    static constexpr size_t kRamRuns[] = {1023, 1024, 1025, 2047, 2048, 2049};
    std::vector<Word> words;
    const size_t pieces = 1 + below(rng, 60);
    for (size_t n = 0; n < pieces; ++n) {
        const size_t kind = below(rng, 100);
        if (kind < 55) {
            const unsigned code = pick(rng, kWatched);
            words.push_back(sign<Word>(code));
            if (code == kSubDeviceNumberFollow && chance(rng, 60)) words.push_back(pick(rng, kNumbers));
            if (code == kStatBegin && chance(rng, 40)) append_cells(words, pick(rng, kStatisticsRuns), rng);
            if (code == kRamBegin && chance(rng, 25)) append_cells(words, pick(rng, kRamRuns), rng);
        } else if (kind < 62) {
            words.push_back(sign<Word>(pick(rng, kOthers)));
        } else if (kind < 70) {
            words.push_back(pick(rng, kNumbers));
        } else if (sizeof(Word) == 4 && alphabet.board_units && kind < 80) {
            static constexpr uint32_t kUnits[] = {0xFFFF, 0xFFF0, 0xFFF2, 0xFFFB, 0xFFFC, 0xFFFD, 0x0000, 0x0005};
            static constexpr uint32_t kSignUnits[] = {0xFFF0, 0xFFF2, 0xFFFB, 0xFFFC, 0xFFFD, 0xFFFE};
            if (chance(rng, 50)) {
                words.push_back(static_cast<Word>(pick(rng, kUnits) | pick(rng, kUnits) << 16));
            } else {
                // A framed pair of signs, whose closing 0xFFFF leaves the
                // next unit to start a word.
                words.push_back(static_cast<Word>(0xFFFFu | pick(rng, kSignUnits) << 16));
                words.push_back(static_cast<Word>(0xFFFFu | pick(rng, kSignUnits) << 16));
                words.push_back(static_cast<Word>(0xFFFFu | pick(rng, kUnits) << 16));
            }
        } else if (sizeof(Word) == 8 && alphabet.half_signs && kind < 75) {
            const uint64_t half = 0xFFFFFFF0u | pick(rng, kWatched);
            words.push_back(static_cast<Word>(chance(rng, 50) ? half : (half << 32) | 5));
        } else {
            words.push_back(static_cast<Word>(below(rng, 0x400)));
        }
    }
    return words;
}

// Everything the processing was given, with the device's starts between
// the words.
template <class Word>
struct Fed {
    std::vector<Word> words;
    // A start before words[i] for each i listed (ascending).
    std::vector<size_t> starts;

    void start() { starts.push_back(words.size()); }
    void add(const std::vector<Word>& more) { words.insert(words.end(), more.begin(), more.end()); }
};

// Whether the device's finder must hand the mirror this word: a word whose
// low half is a sign of a code the mirror watches.
template <class Word>
bool must_see(Word w) {
    const auto low = static_cast<uint32_t>(w);
    return low >= 0xFFFFFFF0u && ProcessingMirror<Word>::watched_code(low & 0xF);
}

// A mirror following what the processing was fed. Fed every word, or, when
// `skimming`, as the device's replay feeds it: runs of words that it need
// not see go by with pass_payload (block cells) or unseen (data and
// unwatched signs while nothing is due), some runs cut short at random as
// the replay cuts them.
template <class Word>
class Follower {
public:
    Follower(const StreamReading& reading, const Fed<Word>& fed, bool skimming)
        : mirror_(reading), fed_(fed), skimming_(skimming) {}

    // The mirror after the first `count` words; `count` never goes back.
    const ProcessingMirror<Word>& at(size_t count, Rng& rng) {
        for (;;) {
            for (; started_ < fed_.starts.size() && fed_.starts[started_] == taken_; ++started_)
                mirror_.measurement_started();
            if (taken_ == count) return mirror_;
            const size_t run = skimming_ ? unseen_run(count, rng) : 0;
            if (run != 0) {
                mirror_.pass_payload(std::min(run, mirror_.payload_due()));
                taken_ += run;
                continue;
            }
            mirror_.take_each(fed_.words[taken_++], [](const CGPX_Dummy_::WordRole&) {});
        }
    }

private:
    size_t unseen_run(size_t count, Rng& rng) const {
        const size_t end = started_ < fed_.starts.size() ? std::min(count, fed_.starts[started_]) : count;
        const size_t due = mirror_.payload_due();
        const size_t limit = mirror_.next_word_matters() ? 0 : due != 0 ? due : std::numeric_limits<size_t>::max();
        size_t run = 0;
        while (taken_ + run < end && run < limit && !must_see(fed_.words[taken_ + run])) ++run;
        if (run > 1 && chance(rng, 30)) run = 1 + below(rng, run);
        return run;
    }

    ProcessingMirror<Word> mirror_;
    const Fed<Word>& fed_;
    bool skimming_;
    size_t taken_ = 0;
    size_t started_ = 0;
};

// A stream as a line of text: signs by name, runs of data words counted.
template <class Word>
std::string describe(const std::vector<Word>& words) {
    static const char* const kNames[16] = {"End",   "MasterRst", "SubdevFollows", "DummyNop", "Sign4", "Sign5",
                                           "Sign6", "Sign7",     "Sign8",         "Sign9",    "Tick",  "StatBegin",
                                           "Start", "RamBegin",  "Nop",           "AllOnes"};
    std::string text;
    for (size_t i = 0; i < words.size();) {
        if (!text.empty()) text += ' ';
        if (words[i] >= sign<Word>(0)) {
            text += kNames[words[i] & 0xF];
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < words.size() && words[i + run] < sign<Word>(0)) ++run;
        if (run > 6) {
            text += "[" + std::to_string(run) + " data words]";
            i += run;
            continue;
        }
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%" PRIx64, static_cast<uint64_t>(words[i]));
        text += hex;
        ++i;
    }
    return text;
}

// The measurement the device replays after an interrupt's closing words: it
// must end once on both sides, the stream being back in step. The general
// loops name the subdevices, whose number a stream may have left anywhere.
template <class Word>
std::vector<Word> next_measurement(const StreamReading& reading) {
    const Word data = 5;
    const bool general = reading.processing == Processing::Zero || reading.processing == Processing::Two;
    if (!general) return {sign<Word>(kStartMeasure), data, sign<Word>(kEndOfMeasure)};
    std::vector<Word> words;
    const auto each_subdevice = [&](unsigned code) {
        for (Word n = 0; n < 32; ++n) {
            if ((reading.expected_subdevices >> n & 1u) == 0) continue;
            words.push_back(sign<Word>(kSubDeviceNumberFollow));
            words.push_back(n);
            words.push_back(sign<Word>(code));
        }
    };
    each_subdevice(kStartMeasure);
    words.push_back(data);
    each_subdevice(kEndOfMeasure);
    return words;
}

// A loop that reads several words at a time holds back the last words of a
// stream that does not fill its read unit; the stream is led by Nops so
// that the loop has read every word of it when the closing words are
// chosen.
template <class Word>
std::vector<Word> led_to_whole_reads(const std::vector<Word>& stream, size_t per_read) {
    std::vector<Word> led((per_read - stream.size() % per_read) % per_read, sign<Word>(kNop));
    led.insert(led.end(), stream.begin(), stream.end());
    return led;
}

inline std::string counts(const char* when, int processing, size_t mirror) {
    return std::string(when) + ": the processing reported " + std::to_string(processing) + " ends, the mirror " +
           std::to_string(mirror);
}

// What a replay holds the two roads to.
enum class Check {
    // The same ends after the stream, after the closing words and after the
    // next measurement; a mirror fed as the device's replay feeds it (block
    // cells passed over unseen) counting and closing as one fed every word.
    Ends,
    // The closing words end exactly what the processing has open (one end
    // if a measurement is open, at most one else), nothing is open after
    // them, and the next measurement ends once: the stream is back in step.
    Closing,
};

// A processing and the mirrors following it, through any number of
// streams one after the other, as the device replays them.
template <class Rig>
class Session {
public:
    using Word = typename Rig::Word;

    Session(Check check, const StreamReading& reading, std::unique_ptr<Rig> rig, uint64_t seed)
        : check_(check),
          reading_(reading),
          rig_(std::move(rig)),
          rng_(seed),
          follower_(reading, fed_, false),
          skimmer_(reading, fed_, true) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // `random` (led to whole reads), the closing words, and the next
    // measurement: empty when the two roads agree throughout, else what went
    // wrong first. `device_started`: the device starts a measurement first.
    std::string run(const std::vector<Word>& random, bool device_started) {
        if (device_started) start_device();
        feed(led_to_whole_reads(random, rig_->words_per_read()));
        if (std::string failure = agree("after the stream"); !failure.empty()) return failure;

        const ProcessingMirror<Word> mirror = follower_.at(fed_.words.size(), rng_);
        const std::vector<Word> closing = mirror.closing();
        if (check_ == Check::Ends) {
            const ProcessingMirror<Word>& skimming = skimmer_.at(fed_.words.size(), rng_);
            if (skimming.completions() != mirror.completions())
                return "a mirror fed as the replay feeds it counts " + std::to_string(skimming.completions()) +
                       " ends, one fed every word " + std::to_string(mirror.completions());
            if (skimming.closing() != closing)
                return "a mirror fed as the replay feeds it closes with [" + describe(skimming.closing()) +
                       "], one fed every word with [" + describe(closing) + "]";
        }

        const bool open = rig_->open();
        const int before = rig_->ends();
        feed(closing);
        idle_until_read();
        if (std::string failure = agree("after the closing words"); !failure.empty()) return failure;
        if (check_ == Check::Closing) {
            // Where the processing keeps part of a measurement the pipes
            // have had already (a subdevice started before a broken RAM
            // block), the closing words may end that too: the control
            // thread still waits for its end.
            const int ended = rig_->ends() - before;
            const bool exactly_one = open || rig_->ends_at_every_end_sign();
            if (exactly_one ? ended != 1 : ended > 1)
                return "the closing words [" + describe(closing) + "] made the processing report " +
                       std::to_string(rig_->ends() - before) + " ends, with a measurement " +
                       (open ? "open" : "not open") + " before them";
            if (rig_->open())
                return "a measurement is still open after the closing words [" + describe(closing) + "]";
        }

        const int closed = rig_->ends();
        start_device();
        const std::vector<Word> next = next_measurement<Word>(reading_);
        feed(next);
        idle_until_read();
        if (std::string failure = agree("after the next measurement"); !failure.empty()) return failure;
        if (check_ == Check::Closing && rig_->ends() != closed + 1)
            return "the next measurement [" + describe(next) + "] made the processing report " +
                   std::to_string(rig_->ends() - closed) + " ends";
        return {};
    }

private:
    void start_device() {
        rig_->device_start();
        fed_.start();
    }

    void feed(const std::vector<Word>& words) {
        rig_->feed(words, rng_);
        fed_.add(words);
    }

    // While the processing holds back words that do not fill its read unit,
    // the device goes on sending its idle words (Nops) after what it had to
    // send.
    void idle_until_read() {
        while (rig_->consumed() < fed_.words.size()) feed({sign<Word>(kNop)});
    }

    std::string agree(const char* when) {
        if (check_ != Check::Ends) return {};
        const size_t mirrored = follower_.at(rig_->consumed(), rng_).completions();
        if (static_cast<size_t>(rig_->ends()) == mirrored) return {};
        return counts(when, rig_->ends(), mirrored);
    }

    Check check_;
    StreamReading reading_;
    std::unique_ptr<Rig> rig_;
    Rng rng_;
    Fed<Word> fed_;
    Follower<Word> follower_;
    Follower<Word> skimmer_;
};

// One stream down both roads from a fresh processing; empty when they agree
// throughout, else what went wrong first. `seed` cuts the stream into the
// pieces the processing reads.
template <class MakeRig>
std::string replay_one(Check check, const StreamReading& reading, bool device_started, const MakeRig& make,
                       const std::vector<typename decltype(make())::element_type::Word>& random, uint64_t seed) {
    using Rig = typename decltype(make())::element_type;
    return Session<Rig>(check, reading, make(), seed).run(random, device_started);
}

// The shortest stream found by dropping runs of words while the replay
// still fails.
template <class MakeRig, class Word>
std::vector<Word> shrunk(Check check, const StreamReading& reading, bool device_started, const MakeRig& make,
                         std::vector<Word> stream, uint64_t seed) {
    const auto fails = [&](const std::vector<Word>& words) {
        return !replay_one(check, reading, device_started, make, words, seed).empty();
    };
    size_t budget = 1000;
    for (bool dropped = true; dropped && budget != 0;) {
        dropped = false;
        // The longest head that can go: a stream shrunk word by word may
        // keep one whose block structure each single word would change.
        for (size_t head = stream.size(); head != 0 && budget != 0; --head, --budget) {
            std::vector<Word> tail(stream.begin() + static_cast<long>(head), stream.end());
            if (!fails(tail)) continue;
            stream = std::move(tail);
            dropped = true;
            break;
        }
        for (size_t run = std::max<size_t>(stream.size() / 2, 1);; run /= 2) {
            for (size_t at = 0; at < stream.size() && budget != 0; --budget) {
                std::vector<Word> shorter = stream;
                shorter.erase(shorter.begin() + static_cast<long>(at),
                              shorter.begin() + static_cast<long>(std::min(at + run, shorter.size())));
                if (fails(shorter)) {
                    stream = std::move(shorter);
                    dropped = true;
                } else {
                    at += run;
                }
            }
            if (run == 1 || budget == 0) break;
        }
    }
    return stream;
}

// `streams` seeded random streams down both roads, one after the other
// through one processing and its mirrors, the device starting a measurement
// before each when `device_started`. What went wrong with the first stream
// that failed, shrunk where it fails on a fresh processing too, and how many
// failed; after a failure the streams go on through a fresh processing.
template <class MakeRig>
std::vector<std::string> mirror_disagreements(Check check, const StreamReading& reading, bool device_started,
                                              const MakeRig& make, const Alphabet& alphabet = {},
                                              size_t streams = 300, uint64_t seed = 67) {
    using Rig = typename decltype(make())::element_type;
    using Word = typename Rig::Word;
    Rng generator(seed);
    auto session = std::make_unique<Session<Rig>>(check, reading, make(), generator());
    std::string first;
    size_t failed = 0;
    for (size_t k = 0; k < streams; ++k) {
        const std::vector<Word> stream = random_stream<Word>(generator, alphabet);
        const std::string failure = session->run(stream, device_started);
        if (failure.empty()) continue;
        session = std::make_unique<Session<Rig>>(check, reading, make(), generator());
        if (failed++ != 0) continue;
        const uint64_t feed_seed = generator();
        if (replay_one(check, reading, device_started, make, stream, feed_seed).empty()) {
            first = failure + "\n  stream " + std::to_string(k) + " [" + describe(stream) +
                    "], after the streams before it";
            continue;
        }
        const std::vector<Word> shortest = shrunk(check, reading, device_started, make, stream, feed_seed);
        first = replay_one(check, reading, device_started, make, shortest, feed_seed) + "\n  stream " +
                std::to_string(k) + " shrunk to [" +
                describe(led_to_whole_reads(shortest, make()->words_per_read())) + "]";
    }
    if (failed == 0) return {};
    return {first + (device_started ? ", the device starting a measurement before each stream" : "") + "\n  " +
            std::to_string(failed) + " of " + std::to_string(streams) + " streams failed"};
}

inline void expect_none(const std::vector<std::string>& failures) {
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Calls `body` with a maker of the case's rig in the case's word width
// (`Case::wide`) and a word of that width's type.
template <template <class> class Rig, class Case, class Body>
void with_rig_of_width(const Case& c, Body&& body) {
    if (c.wide)
        body([&c] { return std::make_unique<Rig<uint64_t>>(c); }, uint64_t{});
    else
        body([&c] { return std::make_unique<Rig<uint32_t>>(c); }, uint32_t{});
}

template <class MakeRig>
void expect_mirror_agrees(Check check, const StreamReading& reading, bool device_started, const MakeRig& make,
                          const Alphabet& alphabet = {}) {
    expect_none(mirror_disagreements(check, reading, device_started, make, alphabet));
}

// One given stream, in three ways of cutting it into pieces, held to both
// kinds of check: what went wrong.
template <class MakeRig>
std::vector<std::string> stream_disagreements(
    const StreamReading& reading, bool device_started, const MakeRig& make,
    const std::vector<typename decltype(make())::element_type::Word>& stream) {
    std::vector<std::string> failures;
    for (Check check : {Check::Ends, Check::Closing})
        for (uint64_t seed : {1u, 2u, 3u}) {
            const std::string failure = replay_one(check, reading, device_started, make, stream, seed);
            if (!failure.empty()) failures.push_back(failure + "\n  stream [" + describe(stream) + "]");
        }
    return failures;
}

template <class MakeRig>
void expect_stream_agrees(const StreamReading& reading, bool device_started, const MakeRig& make,
                          const std::vector<typename decltype(make())::element_type::Word>& stream) {
    expect_none(stream_disagreements(reading, device_started, make, stream));
}

} // namespace mirror_test
