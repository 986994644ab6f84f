#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Everything this process writes to one standard stream while the object
// lives goes to a scratch file instead; text() tells what came.
class CapturedOutput {
public:
    CapturedOutput(std::FILE* stream, int fd) : stream_(stream), fd_(fd) {
        char pattern[] = "/tmp/zk_output_XXXXXX";
        const int file = mkstemp(pattern);
        path_ = pattern;
        std::fflush(stream_);
        saved_ = dup(fd_);
        if (file >= 0) {
            dup2(file, fd_);
            close(file);
        }
    }
    ~CapturedOutput() {
        restore();
        std::remove(path_.c_str());
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // What was written so far.
    std::string text() const {
        std::fflush(stream_);
        std::ifstream file(path_);
        std::stringstream out;
        out << file.rdbuf();
        return out.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* const stream_;
    const int fd_;
    std::string path_;
    int saved_ = -1;
};
