#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The current input as a file, for readers that take a path: one file per
// process, rewritten for every input and removed at exit.
class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* suffix)
        : path_((std::filesystem::temp_directory_path() / ("zk_fuzz_" + std::to_string(::getpid()) + suffix))
                    .string()) {}
    ~FuzzInputFile() { std::remove(path_.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's contents; the path to read.
    const std::string& write(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) {
            std::perror(path_.c_str());
            std::abort();
        }
        if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
        std::fclose(file);
        return path_;
    }

private:
    std::string path_;
};
