/*
 * Corrects x by a linear calibration that y selects, parsed from a text file into a table. The
 * constructor and reload both fill a local table through the same reader and publish it only once
 * the whole file is read. With no table published, apply leaves positions alone and reload does
 * nothing.
 */
#include "dp/transform/TransformationMLTable.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <utility>

#include "core/RegularFile.h"
#include "dp/transform/Dither.h"
#include "dp/transform/TransformSteps.h"

namespace dp {

namespace {

constexpr unsigned kIndexMask = 0x3FF;

// "index scale offset", separated by white space; false for a comment or a
// line that does not read.
bool parse_line(const std::string& line, unsigned long long& index, double& scale, double& offset) {
    if (!line.empty() && line[0] == '#') return false;
    const char* p = line.c_str();
    char* end = nullptr;
    // strtoull sets errno only on failure, so a leftover ERANGE would reject a good line.
    errno = 0;
    index = std::strtoull(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    p = end;
    scale = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    offset = std::strtod(p, &end);
    return end != p;
}

} // namespace

TransformationMLTable::TransformationMLTable(std::string file) : file_(std::move(file)) {
    Table table{};
    if (read_file(table)) table_.publish(table);
}

bool TransformationMLTable::read_file(Table& base) const {
    const RegularFileText file = read_regular_file(file_, kMaxTableFileBytes);
    if (file.refusal != FileRefusal::None) return false;
    std::istringstream in(file.text);
    std::string line;
    unsigned long long index = 0;
    double scale = 0.0;
    double offset = 0.0;
    while (std::getline(in, line)) {
        // Lines that do not parse and indexes past 1023 are skipped, and a repeated index keeps
        // its last line. An index of -1 wraps to a huge value and is skipped too.
        if (parse_line(line, index, scale, offset) && index < base.size()) base[index] = Entry{offset, scale};
    }
    return true;
}

void TransformationMLTable::apply(const dp::DelayLineSettings&, int& x, int& y, bool, int) {
    const Table* table = table_.current();
    if (table == nullptr) return;
    // The cast makes a negative y usable: -1 selects entry 1023, and 1025 selects entry 1.
    const Entry& e = (*table)[static_cast<unsigned>(y) & kIndexMask];
    x = transform_steps::floor_to_int((x + position_dither()) * e.scale + e.offset);
}

void TransformationMLTable::reload() {
    const Table* now = table_.current();
    if (now == nullptr) return;
    // Starting from the entries in force, indexes missing from the file keep their present values
    // instead of returning to offset 0 and scale 1.
    Table table = *now;
    try {
        if (read_file(table)) {
            table_.publish(table);
        } else {
            table_.withdraw();
        }
    } catch (const std::exception&) {
        // A measurement start is not refused for this: the table in force
        // stays.
    }
}

TransformationMLTable::Table TransformationMLTable::entries() const {
    const Table* now = table_.current();
    return now != nullptr ? *now : Table{};
}

} // namespace dp
