#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The current input as a file, for readers that take a path: one file per
// process, rewritten for every input and removed at exit. It lives in memory
// (/dev/shm) where the system has that, so that a run is not bound by a disk.
class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* suffix)
        : path_((folder() / ("zk_fuzz_" + std::to_string(::getpid()) + suffix)).string()) {}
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
    static std::filesystem::path folder() {
        std::error_code error;
        if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    std::string path_;
};
