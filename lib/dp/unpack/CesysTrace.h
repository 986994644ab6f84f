#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dp {

// The text trace of the 16-bit word assembly, one line per step. It is a
// debugging aid on the per-unit path: lines are formatted here and land in a
// large stdio buffer, written without a lock (one thread owns the trace) and
// never flushed on their own. When the file cannot be opened that is logged
// once, every line is skipped and nothing else changes.
//
// A stream that runs on would fill the disk (hundreds of MB a second), so
// the trace keeps at most `limit` bytes: the line that would pass it is
// replaced by kStoppedLine, and nothing follows, not even "finish".
class CesysTrace {
public:
    static constexpr size_t kDefaultLimit = size_t{16} << 20;
    static constexpr char kStoppedLine[] = "trace stopped: size limit reached\n";

    // Opens `path` for writing, replacing an earlier trace, and writes
    // "started".
    explicit CesysTrace(const char* path, size_t limit = kDefaultLimit);
    // Writes "finish" and closes the file.
    ~CesysTrace();

    CesysTrace(const CesysTrace&) = delete;
    CesysTrace& operator=(const CesysTrace&) = delete;

    bool is_open() const { return file_ != nullptr; }

    template <size_t N>
    void line(const char (&text)[N]) {
        if (file_) put(text, N - 1);
    }

    // `prefix` then the unit as four hex digits.
    template <size_t N>
    void line(const char (&prefix)[N], uint16_t unit) {
        if (!file_) return;
        char text[N + 5];
        char* end = hex(copy(text, prefix), unit, 4);
        *end++ = '\n';
        put(text, static_cast<size_t>(end - text));
    }

    // `prefix` then both units as four hex digits each, a space between.
    template <size_t N>
    void line(const char (&prefix)[N], uint16_t a, uint16_t b) {
        if (!file_) return;
        char text[N + 10];
        char* end = hex(copy(text, prefix), a, 4);
        *end++ = ' ';
        end = hex(end, b, 4);
        *end++ = '\n';
        put(text, static_cast<size_t>(end - text));
    }

    // `prefix` then the word as eight hex digits.
    template <size_t N>
    void word_line(const char (&prefix)[N], uint32_t word) {
        if (!file_) return;
        char text[N + 9];
        char* end = hex(copy(text, prefix), word, 8);
        *end++ = '\n';
        put(text, static_cast<size_t>(end - text));
    }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    template <size_t N>
    static char* copy(char* out, const char (&prefix)[N]) {
        std::memcpy(out, prefix, N - 1);
        return out + N - 1;
    }

    // The low 4 x `digits` bits of `value` in lowercase hex, leading zeros kept.
    static char* hex(char* out, uint32_t value, int digits) {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = kDigits[value & 15];
            value >>= 4;
        }
        return out + digits;
    }

    void put(const char* text, size_t size) {
        if (size > room_) {
            stop();
            return;
        }
        room_ -= size;
        write(text, size);
    }
    void write(const char* text, size_t size);
    // Writes kStoppedLine and closes the file: later lines find none.
    void stop();

    // Declared before the file: stdio uses it until the file is closed.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::FILE, Closer> file_;
    // Bytes the trace may still take before its stop line.
    size_t room_ = 0;
};

} // namespace dp
