#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

// A fresh folder that is the current directory for the object's life, for
// code that writes files by bare name. The earlier current directory comes
// back and the folder goes, whatever the test did inside it.
class ScratchCurrentDirectory {
public:
    ScratchCurrentDirectory() : previous_(std::filesystem::current_path()) {
        char pattern[] = "/tmp/zk_cwd_XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }

    ~ScratchCurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    ScratchCurrentDirectory(const ScratchCurrentDirectory&) = delete;
    ScratchCurrentDirectory& operator=(const ScratchCurrentDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

    // The whole content of a file in the folder; empty when there is none.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
