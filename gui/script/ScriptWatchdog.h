#pragma once
// Interrupts a script that keeps the GUI thread busy for longer than a
// limit, so that an endless start script cannot freeze the program at every
// start. Time the GUI thread spends in an event loop (a message box opened
// by the script) does not count: a heartbeat timer on the GUI thread restarts
// the count whenever events are processed.

#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

class ScriptWatchdog {
public:
    // On the GUI thread, before the script is evaluated there.
    ScriptWatchdog(QJSEngine& engine, std::chrono::milliseconds limit);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    // Ends the watch; true when the script was interrupted.
    bool stop();

private:
    void watch();

    QJSEngine& engine_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point last_alive_;
    bool stopping_ = false;
    bool fired_ = false;
    QTimer heartbeat_;
    std::thread thread_;
};
