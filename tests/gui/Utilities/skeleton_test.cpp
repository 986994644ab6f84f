// Placeholder so the GUI test tree builds before its first real tests.
#include <gtest/gtest.h>
#include <QCoreApplication>
TEST(GuiTestMain, runs_on_the_offscreen_platform) {
    EXPECT_EQ(QCoreApplication::instance() != nullptr, true);
    EXPECT_NE(qgetenv("XDG_CONFIG_HOME"), QByteArray());
}
