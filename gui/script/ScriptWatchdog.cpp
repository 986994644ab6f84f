/*
 * Runs a second thread that sleeps until the last heartbeat plus the limit and interrupts the
 * engine if no newer heartbeat has come by then. The mutex guards last_alive_, stopping_ and
 * fired_, which both threads use. The destructor calls stop() again, which then finds no thread
 * left to join.
 */
#include "script/ScriptWatchdog.h"

#include <QJSEngine>

#include <algorithm>

ScriptWatchdog::ScriptWatchdog(QJSEngine& engine, std::chrono::milliseconds limit)
    : engine_(engine), limit_(limit), last_alive_(std::chrono::steady_clock::now()) {
    // Four beats per limit: 10000 ms gives a beat each 2500 ms. The floor of 1 covers limits under
    // 4 ms, where the division gives 0.
    heartbeat_.setInterval(int(std::max<std::chrono::milliseconds::rep>(1, limit.count() / 4)));
    QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        last_alive_ = std::chrono::steady_clock::now();
    });
    heartbeat_.start();
    // Started last, when the members that watch() reads are set.
    thread_ = std::thread([this] { watch(); });
}

ScriptWatchdog::~ScriptWatchdog() { stop(); }

bool ScriptWatchdog::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The lock is released before the join, because watch() needs the mutex to leave its wait.
    if (thread_.joinable()) thread_.join();
    heartbeat_.stop();
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void ScriptWatchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const auto deadline = last_alive_ + limit_;
        if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
        // A heartbeat may have moved last_alive_ during the wait; the loop then waits for the new
        // deadline instead.
        if (std::chrono::steady_clock::now() >= last_alive_ + limit_) {
            // Safe from another thread: the engine only raises a flag that
            // the running script checks.
            engine_.setInterrupted(true);
            fired_ = true;
            return;
        }
    }
}
