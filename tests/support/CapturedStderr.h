#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Everything this process writes to standard error while the object lives
// goes to a scratch file instead; text() tells what came.
class CapturedStderr {
public:
    CapturedStderr() {
        char pattern[] = "/tmp/zk_stderr_XXXXXX";
        const int fd = mkstemp(pattern);
        path_ = pattern;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
    }
    ~CapturedStderr() {
        restore();
        std::remove(path_.c_str());
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // What was written so far.
    std::string text() const {
        std::fflush(stderr);
        std::ifstream file(path_);
        std::stringstream out;
        out << file.rdbuf();
        return out.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};
