#pragma once

#include <array>
#include <string>

#include "dp/transform/PublishedTable.h"
#include "dp/transform/iPositionTransformation.h"

namespace dp {

// The 1DDLD transformation by a table of 1024 {offset, scale} entries, chosen
// by the low 10 bits of y: x becomes (x + dither) * scale + offset. The table
// comes from a text file and is re-read by reload while events are being
// transformed.
class TransformationMLTable final : public dp::iPositionTransformation {
public:
    struct Entry {
        double offset = 0.0;
        double scale = 1.0;
    };
    using Table = std::array<Entry, 1024>;

    // Reads the file; not loaded when it cannot be opened.
    explicit TransformationMLTable(std::string file);

    // Ignores the second-layer flag and the quadrant; changes nothing while
    // not loaded.
    void apply(const dp::DelayLineSettings& dld, int& x, int& y, bool second_layer, int quadrant) override;
    // Re-reads the file over the current entries, only while loaded. A file
    // that can no longer be opened unloads the table for good.
    void reload() override;

    bool loaded() const { return table_.current() != nullptr; }
    // The entries in force (all at their initial values while not loaded).
    Table entries() const;

private:
    // Reads the file over `base`; false when it cannot be opened.
    bool read_file(Table& base) const;

    const std::string file_;
    PublishedTable<Table> table_;
};

// The table file by its bare name in the current directory.
constexpr const char* kMlTableFile = "cal_ml.cfg";

} // namespace dp
