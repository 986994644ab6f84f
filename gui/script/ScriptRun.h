#pragma once
// One run of a user's script in a JavaScript engine made for that run only,
// with the script object published as "main" and the prologue before the
// script, under a watchdog.

#include <QString>

#include <chrono>

class MainWidgetJS;

// How long a start script may keep the program from answering.
constexpr std::chrono::seconds script_time_limit{10};

struct ScriptOutcome {
    bool failed = false;
    QString message; // for the "Script error" box
};

ScriptOutcome run_script(MainWidgetJS& script_object, const QString& script, std::chrono::milliseconds limit);
