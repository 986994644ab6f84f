#include "dp/loops/LineCorrectionFile.h"

#include <algorithm>
#include <cstdio>

#include "core/ConsoleText.h"

namespace dp {

void write_line_correction_file(const char* path, const LineCorrectionTable& table) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        print_text(stdout, "ERROR: Cannot open line_cor.txt\n");
        return;
    }
    const size_t wanted = size_t{table.pixels_per_line} * (table.both_way_scan ? 2 : 1);
    // A table shorter than the scan says is written as far as it goes.
    const size_t count = std::min(wanted, table.values.size());
    bool failed = false;
    for (size_t n = 0; n < count && !failed; ++n) failed = std::fprintf(file, "%lf\n", table.values[n]) < 0;
    // What stdio still buffers is written when the file is closed.
    failed = std::fclose(file) != 0 || failed;
    if (failed) print_text(stdout, "ERROR: Cannot write to line_cor.txt\n");
}

} // namespace dp
