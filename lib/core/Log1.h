#pragma once

#include <string>

#define ZK_PRINTF_LIKE __attribute__((format(printf, 2, 3)))

// Levelled logger: six printers, one per severity, writing a fixed prefix and
// a printf-style text to standard error. The level is fixed for the whole
// process by the first use of the level table.
namespace Log1 {

class level_iface {
public:
    virtual ~level_iface() = default;
    virtual void log_d4(const char*, ...) ZK_PRINTF_LIKE {}
    virtual void log_d3(const char*, ...) ZK_PRINTF_LIKE {}
    virtual void log_d2(const char*, ...) ZK_PRINTF_LIKE {}
    virtual void log_d1(const char*, ...) ZK_PRINTF_LIKE {}
    virtual void log_ii(const char*, ...) ZK_PRINTF_LIKE {}
    virtual void log_ee(const char*, ...) ZK_PRINTF_LIKE {}
};

class level_quiet;
class level_error;
class level_info;
class level_debug1;
class level_debug2;
class level_debug3;
class level_debug;

enum LevelNumber : int {
    kQuiet = 0,
    kError = 1,
    kInfo = 2,
    kDebug1 = 3,
    kDebug2 = 4,
    kDebug3 = 5,
    kDebug = 6,
};

} // namespace Log1

// The process-wide level table: one object per level and the current one.
// The first call creates it, with `level` (quiet when none is given); later
// calls ignore their argument.
class Log1Levels {
public:
    static constexpr int kCount = 7;
    virtual ~Log1Levels() = default;
    virtual Log1::level_iface& current() const = 0;
    virtual Log1::level_iface& at(int level) const = 0;
};
const Log1Levels& log1_levels();
const Log1Levels& log1_levels(int level);

// Shorthand for the current level's printers.
inline Log1::level_iface& log1() { return log1_levels().current(); }

// Write a text as it is, without format conversion and without a line end.
void log_error(const char* text);
void log_info(const char* text);
inline void log_error(const std::string& text) { log_error(text.c_str()); }
inline void log_info(const std::string& text) { log_info(text.c_str()); }

// Maps the control:Log1Level text to its level number (exact, case-sensitive
// match; anything else is quiet) and offers it to the level table.
int parse_log1_level(const char* text);

// Reporter of recoverable device-level failures; produces no output.
void log_stream_report(const char* tag, const char* message);

// Tone on acquisition errors. There is no console bell to drive here, so it
// succeeds without sound.
bool beep(unsigned frequency_hz, unsigned duration_ms);
