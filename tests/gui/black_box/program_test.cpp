// The program itself, from outside: started under xvfb-run in the demo
// folder, found by its window name and closed by a window manager's request.

#include "XServer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The test sees nothing of the program but the merged output of the session script and the
// settings file left behind. It therefore passes only if the window was found, the exit code was
// reported as zero and the settings were stored.
TEST(ProgramBlackBox, WindowManagerCloseEndsTheProgramWithExitCodeZeroAndItsSettingsWritten) {
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "xdotool"})
        if (!have_program(tool))
            GTEST_SKIP() << tool << " is not installed (packages xvfb, xauth, xdotool): the program cannot be shown";
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    // The main of these tests sets both variables in its own process, and systemEnvironment copies
    // them. An inherited "offscreen" would keep the window off the X screen that xvfb-run
    // provides.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    // The desktop libraries' own memory at exit and their unseen locks are
    // not the program's faults.
    const auto add_option = [&](const QString& variable, const QString& option) {
        const QString before = environment.value(variable);
        // Options already set stay in front, joined by a colon: "a=1" becomes
        // "a=1:suppressions=...".
        environment.insert(variable, (before.isEmpty() ? "" : before + ":") + option);
    };
    add_option("LSAN_OPTIONS", "suppressions=" ZK_BLACK_BOX_DIR "/system_libraries_leaks.supp");
    add_option("TSAN_OPTIONS", "suppressions=" ZK_BLACK_BOX_DIR "/system_libraries_races.supp");
    session.setProcessEnvironment(environment);
    session.setWorkingDirectory(ZK_DEMO_DIR);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start("xvfb-run",
                  {"-a", "-s", "-screen 0 1280x1024x24", "sh", ZK_BLACK_BOX_DIR "/close_request_session.sh",
                   ZK_TEST_BIN_DIR "/tessel2vantorix", ZK_TEST_BIN_DIR "/zk_wm_close"});
    // Waits up to five minutes. The settings are read only after this, once the session has ended.
    ASSERT_TRUE(session.waitForFinished(300000)) << session.readAll().toStdString();
    const QString output = QString::fromLocal8Bit(session.readAll());
    EXPECT_TRUE(output.contains("window ")) << output.toStdString();
    EXPECT_TRUE(output.contains("exit code 0\n")) << output.toStdString();

    // The path is organisation folder plus application name under the configuration folder, where
    // QSettings keeps its native files on Linux.
    QSettings store(config.path() + "/Vorland Quistek GmbH/tessel2vantorix.conf", QSettings::IniFormat);
    EXPECT_EQ(store.value("first_start").toString(), "false");
    for (const char* key : {"geometry_x", "geometry_y", "geometry_width", "geometry_height"})
        EXPECT_TRUE(store.contains(key)) << key;
}

} // namespace
