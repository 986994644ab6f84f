/*
 * Turns scenario text into a SimScenario. The loader reads the file and hands its text and folder
 * to the parser, which splits each line into words and applies it as one directive. A line that is
 * not understood is recorded in errors and parsing goes on, so the other lines still count.
 * Directives that set one value replace an earlier one, while device and inject lines add up in
 * file order.
 */
#include "modules/module601/sim/SimScenario.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool parse_number(const std::string& text, std::uint32_t& out) {
    // Base 0 lets strtoull choose the notation by prefix, so 0x10 is 16, but a leading zero means
    // octal and 010 is 8. The output is written only on success.
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // Text left after the digits, as in 12ms, makes the number invalid. The minus sign needs its
    // own test because strtoull accepts it and wraps the value around.
    if (*end != '\0' || value > 0xFFFFFFFFull || text[0] == '-') return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

std::string resolved(const std::string& name, const std::string& folder) {
    // Absolute names stay as they are; a.txt with the folder sim becomes sim/a.txt.
    if (name.empty() || name[0] == '/' || folder.empty()) return name;
    return folder + "/" + name;
}

std::vector<std::string> words_of(const std::string& line) {
    // Words are split at white space without any quoting, so a manufacturer or description cannot
    // contain a space.
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool starts_with(const std::string& text, const char* head, std::string& rest) {
    const std::string prefix = head;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    rest = text.substr(prefix.size());
    return true;
}

bool parse_device(const std::vector<std::string>& words, SimScenario::Device& device) {
    if (words.size() < 2) return false;
    device.serial = words[1];
    for (size_t i = 2; i < words.size(); ++i) {
        std::string value;
        if (starts_with(words[i], "manufacturer=", value))
            device.manufacturer = value;
        else if (starts_with(words[i], "description=", value))
            device.description = value;
        else if (words[i] == "opened")
            device.opened_elsewhere = true;
        else if (words[i] == "usb2")
            device.usb2 = true;
        else
            return false;
    }
    return true;
}

bool parse_injection(const std::vector<std::string>& words, SimScenario::Injection& injection) {
    std::uint32_t nth = 0;
    // The bridge counts calls from 1, so an n of 0 could never match and is refused.
    if (words.size() < 3 || !parse_number(words[2], nth) || nth == 0) return false;
    injection.call = words[1];
    injection.nth = nth;
    for (size_t i = 3; i < words.size(); ++i) {
        std::string value;
        std::uint32_t number = 0;
        // A bad number, as in status=abc, fails this test, matches none of the later ones and so
        // rejects the whole line.
        if (starts_with(words[i], "status=", value) && parse_number(value, number))
            injection.status = number;
        else if (starts_with(words[i], "transferred=", value) && parse_number(value, number))
            injection.transferred = number;
        else if (words[i] == "dropped")
            injection.dropped = true;
        else
            return false;
    }
    return true;
}

// Applies one directive; false when it is not understood.
bool apply(const std::vector<std::string>& words, const std::string& folder, SimScenario& scenario) {
    const std::string& name = words[0];
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (name == "device") {
        SimScenario::Device device;
        // The device is filled locally and added only when the whole line is understood, so no
        // half-read entry reaches the list.
        if (!parse_device(words, device)) return false;
        scenario.devices.push_back(device);
        return true;
    }
    if (name == "inject") {
        SimScenario::Injection injection;
        if (!parse_injection(words, injection)) return false;
        scenario.injections.push_back(injection);
        return true;
    }
    if (name == "silent" && words.size() == 1) {
        scenario.silent = true;
        return true;
    }
    // The two file directives are tested before the number is parsed, because their argument is
    // free text. The others need a valid number.
    if (words.size() == 2) {
        if (name == "words")
            scenario.words_file = resolved(words[1], folder);
        else if (name == "transcript")
            scenario.transcript_file = resolved(words[1], folder);
        else if (!parse_number(words[1], a))
            return false;
        else if (name == "fifo")
            scenario.fifo_count = a;
        else if (name == "pipe_timeout")
            scenario.pipe_timeout_ms = a;
        else if (name == "empty_read_wait_ms")
            scenario.empty_read_wait_ms = a;
        else if (name == "driver_version")
            scenario.driver_version = a;
        else if (name == "library_version")
            scenario.library_version = a;
        else
            return false;
        return true;
    }
    // A repeated address keeps the value of its last line.
    if (name == "register" && words.size() == 3 && parse_number(words[1], a) && parse_number(words[2], b)) {
        scenario.registers[a] = b;
        return true;
    }
    return false;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The name a.txt gives ".", /a.txt gives "/" and sim/a.txt gives sim.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

SimScenario parse_sim_scenario(const std::string& text, const std::string& folder) {
    SimScenario scenario;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Skipped lines are counted as well, so the number in an error matches the line in the
        // file.
        ++number;
        const auto words = words_of(line);
        // Words are never empty, so words[0][0] exists. Indented comment lines are skipped too.
        if (words.empty() || words[0][0] == '#') continue;
        if (!apply(words, folder, scenario))
            scenario.errors.push_back("line " + std::to_string(number) + ": " + line);
    }
    return scenario;
}

SimScenario load_sim_scenario(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        SimScenario scenario;
        scenario.errors.push_back("cannot read " + path);
        return scenario;
    }
    std::stringstream text;
    text << file.rdbuf();
    return parse_sim_scenario(text.str(), folder_of(path));
}
