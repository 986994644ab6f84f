// Start scripts from outside: the program under xvfb-run in a fresh home and
// an empty working folder (no device configuration), its settings file
// primed with a start script; the windows it shows are found by name.

#include "XServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct Session {
    QString output;
    QString stored_script; // after the close
};

// Runs the program with `script` stored as its start script until a window
// named `title` shows; closes it, then the main window.
Session run_program_with_start_script(const QString& script, const QString& title) {
    Session session;
    QTemporaryDir home;
    QTemporaryDir work;
    if (!home.isValid() || !work.isValid()) {
        ADD_FAILURE() << "no temporary folders";
        return session;
    }
    const QString config = home.path() + "/.config";
    const QString settings_file = config + "/Vorland Quistek GmbH/tessel2vantorix.conf";
    {
        QSettings primed(settings_file, QSettings::IniFormat);
        primed.setValue("config/start_script", script);
        primed.sync();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", config);
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    // The desktop libraries' own memory at exit and their unseen locks are
    // not the program's faults.
    const auto add_option = [&](const QString& variable, const QString& option) {
        const QString before = environment.value(variable);
        environment.insert(variable, (before.isEmpty() ? "" : before + ":") + option);
    };
    add_option("LSAN_OPTIONS", "suppressions=" ZK_BLACK_BOX_DIR "/system_libraries_leaks.supp");
    add_option("TSAN_OPTIONS", "suppressions=" ZK_BLACK_BOX_DIR "/system_libraries_races.supp");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("xvfb-run",
                  {"-a", "-s", "-screen 0 1280x1024x24", "sh", ZK_BLACK_BOX_DIR "/start_script_session.sh",
                   ZK_TEST_BIN_DIR "/tessel2vantorix", ZK_TEST_BIN_DIR "/zk_wm_close", title});
    if (!process.waitForFinished(300000)) ADD_FAILURE() << "the session did not end";
    session.output = QString::fromLocal8Bit(process.readAll());
    // Read before the home goes.
    session.stored_script = QSettings(settings_file, QSettings::IniFormat).value("config/start_script").toString();
    return session;
}

TEST(StartScriptBlackBox, EachScriptShowsItsOneWindowAndTheStoredScriptSurvivesTheClose) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "xdotool"})
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed (packages xvfb, xauth, xdotool): the program cannot be shown";
    struct Case {
        const char* script;
        const char* title;
        bool exactly_one; // else at least one
    };
    const Case cases[] = {
        // Device errors arrive after the script; a start without a device
        // is one box.
        {"start_single()", "Device", true},
        {"connect()", "Device", false}, // no tdc_gpx3.ini here
        // The image pipe without a device, while the script runs.
        {"create_xy_image('')", "Error", true},
        {"create_xy_image('xsize=70000')", "Script error", true},
        {"connect(", "Script error", true},
        // Interrupted by the watchdog.
        {"while(true){}", "Script error", true},
    };
    for (const Case& c : cases) {
        const Session session = run_program_with_start_script(c.script, c.title);
        const std::string what = std::string(c.script) + "\n" + session.output.toStdString();
        EXPECT_TRUE(session.output.contains(QString("found %1\n").arg(c.title))) << what;
        // Only boxes of that name, and nothing after them.
        if (c.exactly_one) {
            QStringList both{"Tessel2Vantorix", c.title};
            both.sort();
            EXPECT_TRUE(session.output.contains("visible: " + both.join('|') + "|\n")) << what;
            EXPECT_TRUE(session.output.contains(QString("closed 1 %1\n").arg(c.title))) << what;
        } else {
            EXPECT_FALSE(session.output.contains("closed 0 ")) << what;
        }
        EXPECT_TRUE(session.output.contains("after: Tessel2Vantorix|\n")) << what;
        EXPECT_TRUE(session.output.contains("exit code 0\n")) << what;
        EXPECT_EQ(session.stored_script.toStdString(), c.script);
    }
}

} // namespace
