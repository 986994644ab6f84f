// The GUI tests' main: a QApplication on the offscreen platform and a fresh
// per-user configuration folder that is removed at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

// Qt's offscreen platform keeps its screen objects until the process ends;
// they are the toolkit's, not ours, so the leak checker passes over them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:libfontconfig.so\n";
}

// Debian's Qt, glib (Qt's event loop wakes threads through glib's eventfd)
// and fontconfig are not built with ThreadSanitizer, which therefore cannot
// see their locks and atomics: reports from inside them are not ours.
// Reports from our own code get no suppression.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt5Core.so\n"
           "race:libglib-2.0.so\n"
           "race:libQt5Gui.so\n"
           "race:libQt5Widgets.so\n"
           "race:libfontconfig.so\n";
}

// A refused allocation must come back as null so that the image tests can
// see it reported; by default the sanitizers end the process instead.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir config;
    if (!config.isValid()) return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
