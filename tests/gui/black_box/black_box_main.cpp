// The main of the tests that need an X server: Xvfb is started before the
// toolkit, which then runs on its X platform; without Xvfb the toolkit runs
// offscreen and the tests that need the screen skip. The per-user
// configuration points at a fresh temporary folder.

#include "XServer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libxcb.so\n"
           "leak:libX11.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libQt5DBus.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt5Core.so\n"
           "race:libglib-2.0.so\n"
           "race:libQt5Gui.so\n"
           "race:libQt5Widgets.so\n"
           "race:libQt5XcbQpa.so\n"
           "race:libQt5DBus.so\n"
           "race:libdbus-1.so\n"
           "race:libxcb.so\n"
           "race:libfontconfig.so\n";
}

namespace {
std::unique_ptr<XServer> server;
}

const XServer* x_server() { return server.get(); }

bool have_program(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

std::unique_ptr<XServer> XServer::start() {
    if (!have_program("Xvfb")) return nullptr;
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number when it is ready.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<XServer>(new XServer(pid, ":" + QString::fromStdString(number)));
}

XServer::~XServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    if (!config.isValid()) return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // Listing the tests (at build time) needs no screen.
    if (!::testing::GTEST_FLAG(list_tests)) server = XServer::start();
    if (server) {
        setenv("DISPLAY", server->display().toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No OpenGL on the X platform, here and in the programs the tests
        // start: Qt's GLX check would load Mesa's driver and unload it at
        // exit, before the leak check, which then takes the driver's kept
        // memory for a leak of an unknown module. The program draws
        // without OpenGL.
        setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int code = 0;
    {
        QApplication app(argc, argv);
        code = RUN_ALL_TESTS();
    }
    server.reset();
    return code;
}
