#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "vocabulary/contracts/iPackedOutput.h"

namespace dp {

// The bulk file: one stream word per line as lower-case hex, appended to
// what the file already holds, so that the file reads like the device's own
// stream (and the simulated device can replay it). Writes go through a
// buffered stream without a flush per line; write errors are not checked.
class PackedOutputToFile final : public vocabulary::iPackedOutput {
public:
    // Opens `path` for appending; error::NoSimFile when that fails.
    explicit PackedOutputToFile(const std::string& path);
    // Closes the file, writing what is still buffered.
    ~PackedOutputToFile() override;

    PackedOutputToFile(const PackedOutputToFile&) = delete;
    PackedOutputToFile& operator=(const PackedOutputToFile&) = delete;

    // Eight hex digits and a line end.
    void write32(std::uint32_t word) override;
    // Sixteen hex digits, the high half first, and a line end.
    void write64(std::uint64_t word) override;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void put(const char* text, std::size_t size);

    // The stream's buffer, made with the writer so that no word allocates;
    // declared before the file, which uses it until it is closed.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::FILE, Closer> file_;
};

} // namespace dp
