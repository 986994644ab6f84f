#include "config/IniFileConfiguration.h"

#include <cstddef>
#include <string>
#include <utility>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace {

// Real ini files hold a few kilobytes; a file beyond this is not one, and
// reading it would only cost time and memory.
constexpr std::size_t kMaxIniFileBytes = std::size_t{16} << 20;

[[noreturn]] void bad_inifile(int line) {
    throw error::BadConfigurationFile("IniFileConfiguration[" + std::to_string(line) + "]: Bad inifile");
}

// A path that opens but is no file to read (a device, a FIFO, a folder, a
// huge file) is as useless as one that does not open; the reason follows.
[[noreturn]] void cannot_open(const std::string& path, FileRefusal refusal) {
    std::string message = "IniFileConfiguration[23]: Could not open file: " + path;
    if (refusal != FileRefusal::CannotOpen) message += ": " + refusal_reason(refusal, kMaxIniFileBytes);
    throw error::BadConfigurationFile(message);
}

// Character-driven reader of the ini grammar. Feed it every byte of the file;
// what is still unfinished at the end of the file is dropped.
class IniParser {
public:
    void feed(char c) {
        switch (state_) {
        case State::Key: key(c); break;
        case State::Section: section(c); break;
        case State::Value: value(c); break;
        case State::Comment: comment(c); break;
        case State::Quoted: quoted(c); break;
        }
    }

    ConfigMap take() { return std::move(parsed_); }

private:
    enum class State { Key, Section, Value, Comment, Quoted };

    static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    void key(char c) {
        if (is_blank(c) || c == '\n') {
            return; // a line without '=' keeps its text for the next key
        }
        switch (c) {
        case '"': bad_inifile(177);
        case ';': state_ = State::Comment; return;
        case '=':
            key_name_ = std::move(token_);
            token_.clear();
            state_ = State::Value;
            return;
        case '[': state_ = State::Section; return;
        case ']': bad_inifile(147);
        default: token_ += c; return;
        }
    }

    void section(char c) {
        if (is_blank(c)) {
            return;
        }
        switch (c) {
        case '\n': bad_inifile(105);
        case '"': bad_inifile(177);
        case ';': bad_inifile(85);
        case '=': bad_inifile(65);
        case '[': bad_inifile(124);
        case ']':
            section_name_ = std::move(token_);
            token_.clear();
            state_ = State::Key;
            return;
        default: token_ += c; return;
        }
    }

    void value(char c) {
        if (is_blank(c)) {
            return;
        }
        switch (c) {
        case '\n':
            store();
            state_ = State::Key;
            return;
        case '"': state_ = State::Quoted; return;
        case ';':
            store();
            state_ = State::Comment;
            return;
        case '=': bad_inifile(73);
        case '[': bad_inifile(130);
        case ']': bad_inifile(150);
        default: token_ += c; return;
        }
    }

    void comment(char c) {
        if (c == '\n') {
            state_ = State::Key;
        }
    }

    void quoted(char c) {
        if (c == '"') {
            store();
            state_ = State::Key;
        } else {
            token_ += c;
        }
    }

    void store() {
        parsed_.emplace(section_name_ + ":" + key_name_, token_);
        token_.clear();
    }

    State state_ = State::Key;
    std::string token_;
    std::string section_name_;
    std::string key_name_;
    ConfigMap parsed_;
};

ConfigMap parse_ini_file(const std::string& path) {
    const RegularFileText file = read_regular_file(path, kMaxIniFileBytes);
    if (file.refusal != FileRefusal::None) {
        cannot_open(path, file.refusal);
    }
    // Some editors save a UTF-8 byte-order mark first; it is no key text.
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    const size_t first = file.text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    IniParser parser;
    for (size_t i = first; i < file.text.size(); ++i) {
        parser.feed(file.text[i]);
    }
    return parser.take();
}

} // namespace

IniFileConfiguration::IniFileConfiguration(std::string path) : path_(std::move(path)) {
    IniFileConfiguration::reload();
}

IniFileConfiguration::~IniFileConfiguration() = default;

void IniFileConfiguration::reload() {
    ConfigMap parsed = read_file();
    rotate_in(parsed, parsed);
}

ConfigMap IniFileConfiguration::read_file() const { return parse_ini_file(path_); }

void IniFileConfiguration::rotate_in(ConfigMap values, const ConfigMap& first_previous) {
    update([&](ConfigSnapshot& next) {
        ConfigMap previous = next.values.empty() ? first_previous : next.values;
        next.previous_values.swap(previous);
        next.values.swap(values);
    });
}

std::string IniFileConfiguration::describe() const {
    return "inifile configuration with [" + path_ + "] as parameter";
}

void IniFileConfiguration::replace_values(ConfigMap values) {
    update([&](ConfigSnapshot& next) { next.values.swap(values); });
}
