/*
 * Evaluates the prologue and the script as one text in an engine that lives for a single call, and
 * turns the result into a ScriptOutcome. The watchdog starts just before the evaluation and is
 * stopped right after it. A run without an error returns the defaults: not failed, with an empty
 * message.
 */
#include "script/ScriptRun.h"

#include "script/MainWidgetJS.h"
#include "script/ScriptWatchdog.h"

#include <QJSEngine>
#include <QQmlEngine>

ScriptOutcome run_script(MainWidgetJS& script_object, const QString& script, std::chrono::milliseconds limit) {
    QJSEngine engine;
    // The object outlives the engine; the engine must never delete it.
    QQmlEngine::setObjectOwnership(&script_object, QQmlEngine::CppOwnership);
    const QString global_name = QStringLiteral("main");
    engine.globalObject().setProperty(global_name, engine.newQObject(&script_object));
    // Declared after the engine and so destroyed before it: the watchdog keeps a reference to the
    // engine.
    ScriptWatchdog watchdog(engine, limit);
    const QJSValue result = engine.evaluate(MainWidgetJS::prologue(global_name) + script, QString(), 1);
    const bool interrupted = watchdog.stop();
    ScriptOutcome outcome;
    if (!result.isError()) return outcome;
    outcome.failed = true;
    outcome.message = result.toString();
    if (interrupted) {
        // Whole seconds are shown as such: 10000 ms reads "10 s", 1500 ms reads "1500 ms".
        const QString limit_text = limit.count() % 1000 == 0 ? QString::number(limit.count() / 1000) + " s"
                                                             : QString::number(limit.count()) + " ms";
        outcome.message += QStringLiteral(
                               "\n\nThe script was stopped because it ran for more than %1 without "
                               "letting the program answer.")
                               .arg(limit_text);
    }
    return outcome;
}
