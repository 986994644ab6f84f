/*
 * Writes levelled messages to standard error and builds the process's single table of levels. Each
 * printer class derives from the one a step quieter and overrides one more function, so a level
 * prints its own kind and the more severe ones, while the other calls end in the empty bodies of
 * level_iface. For its level to take effect, parse_log1_level has to run before the first log
 * call, because log1() otherwise creates the table as quiet.
 */
#include "core/Log1.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

// Prefix and text are two writes; the stream's lock keeps them together when
// several threads log at once.
void print(const char* prefix, const char* format, va_list args) {
    flockfile(stderr);
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    funlockfile(stderr);
}

} // namespace

// Each override collects its arguments into a va_list, because print cannot take a variadic list
// directly.
#define ZK_PRINTER(name, prefix)                  \
    void name(const char* format, ...) override { \
        va_list args;                             \
        va_start(args, format);                   \
        print(prefix, format, args);              \
        va_end(args);                             \
    }

namespace Log1 {

class level_quiet : public level_iface {};

class level_error : public level_quiet {
public:
    ZK_PRINTER(log_ee, "(EE): ")
};

// With this level current, log_ee and log_ii print, while log_d1 to log_d4 do nothing.
class level_info : public level_error {
public:
    ZK_PRINTER(log_ii, "(II): ")
};

class level_debug1 : public level_info {
public:
    ZK_PRINTER(log_d1, "(D1): ")
};

class level_debug2 : public level_debug1 {
public:
    ZK_PRINTER(log_d2, "(D2): ")
};

class level_debug3 : public level_debug2 {
public:
    ZK_PRINTER(log_d3, "(D3): ")
};

class level_debug : public level_debug3 {
public:
    ZK_PRINTER(log_d4, "(D4): ")
};

} // namespace Log1

#undef ZK_PRINTER

namespace {

class LevelTable final : public Log1Levels {
public:
    explicit LevelTable(int level)
        : levels_{std::make_unique<Log1::level_quiet>(),  std::make_unique<Log1::level_error>(),
                  std::make_unique<Log1::level_info>(),   std::make_unique<Log1::level_debug1>(),
                  std::make_unique<Log1::level_debug2>(), std::make_unique<Log1::level_debug3>(),
                  std::make_unique<Log1::level_debug>()},
          current_(levels_[clamp(level)].get()) {}

    Log1::level_iface& current() const override { return *current_; }
    Log1::level_iface& at(int level) const override { return *levels_[clamp(level)]; }

private:
    // 0 to 5 name their level; 6 and every other number mean "debug".
    static size_t clamp(int level) {
        // The range is tested before the cast: 2 stays 2, while -1 becomes 6 instead of a huge
        // array index.
        return (level >= Log1::kQuiet && level < Log1::kDebug) ? static_cast<size_t>(level)
                                                               : static_cast<size_t>(Log1::kDebug);
    }

    // The index is the level number, so the order of the initializers must follow LevelNumber.
    std::array<std::unique_ptr<Log1::level_iface>, kCount> levels_;
    // Points into levels_ and is declared after it, because members are initialized in declaration
    // order.
    Log1::level_iface* current_;
};

} // namespace

const Log1Levels& log1_levels(int level) {
    // Function-local static: thread-safe one-time creation with the first
    // caller's level.
    static const LevelTable table(level);
    return table;
}

const Log1Levels& log1_levels() { return log1_levels(Log1::kQuiet); }

// The "%s" keeps a percent sign in the text from being read as a conversion.
void log_error(const char* text) { log1().log_ee("%s", text ? text : ""); }
void log_info(const char* text) { log1().log_ii("%s", text ? text : ""); }

int parse_log1_level(const char* text) {
    static constexpr struct {
        const char* name;
        int level;
    } kNames[] = {{"ERROR", Log1::kError},   {"INFO", Log1::kInfo},     {"DEBUG1", Log1::kDebug1},
                  {"DEBUG2", Log1::kDebug2}, {"DEBUG3", Log1::kDebug3}, {"DEBUG", Log1::kDebug}};
    int level = Log1::kQuiet;
    if (text)
        for (const auto& entry : kNames)
            if (std::strcmp(text, entry.name) == 0) level = entry.level;
    // Has no effect when the table exists already; the return value is still the parsed level,
    // which may then differ from the one in use.
    log1_levels(level);
    return level;
}

void log_stream_report(const char* tag, const char* message) {
    std::ostringstream stream;
    stream << (tag ? tag : "") << ": " << (message ? message : "");
}

bool beep(unsigned, unsigned) { return true; }
