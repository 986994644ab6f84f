#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Everything this process writes to standard output while the object lives
// goes to a scratch file instead; text() tells what came.
class CapturedStdout {
public:
    CapturedStdout() {
        char pattern[] = "/tmp/zk_stdout_XXXXXX";
        const int fd = mkstemp(pattern);
        path_ = pattern;
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }
    ~CapturedStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
        std::remove(path_.c_str());
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text() const {
        std::fflush(stdout);
        std::ifstream file(path_);
        std::stringstream out;
        out << file.rdbuf();
        return out.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};
