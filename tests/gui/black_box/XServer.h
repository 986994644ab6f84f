#pragma once
// A private X server (Xvfb) for the tests of this program: started before
// the toolkit, ended with the object.

#include <QString>

#include <memory>

class XServer {
public:
    // Null when Xvfb is not installed or does not come up.
    static std::unique_ptr<XServer> start();
    ~XServer();

    // ":N"
    const QString& display() const { return display_; }

private:
    XServer(int pid, QString display) : pid_(pid), display_(std::move(display)) {}
    int pid_;
    QString display_;
};

// The server of this process, or null (the X tests then skip).
const XServer* x_server();

// Whether a program is found on the PATH.
bool have_program(const char* name);
