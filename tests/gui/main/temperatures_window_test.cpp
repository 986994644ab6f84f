// The main window's temperatures window: at most one, forgotten when it is
// closed, and gone with the main window.

#include "app/MainWidget.h"
#include "camera/CamTemperatures.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "tdc/TemperatureProvider.h"

#include "FakeTdc.h"
#include "gui/support/MenuActions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

class TemperaturesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library state and the settings are reset before the main window is built, so that it
        // starts from nothing an earlier test left.
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        window = std::make_unique<MainWidget>();
    }
    void TearDown() override {
        // The window goes first, so that its teardown still meets the fake library as the test
        // left it.
        window.reset();
        fake_tdc::reset();
    }

    void show_temperatures() { menu_action(*window, "Show Temperatures")->trigger(); }

    TemperatureProvider* provider() const { return window->mediator()->tdc()->temperature_provider(); }

    std::unique_ptr<MainWidget> window;
};

TEST_F(TemperaturesWindowTest, ShowingAgainRaisesTheSameWindowAndClosingForgetsIt) {
    show_temperatures();
    QPointer<CamTemperatures> first = window->temperatures_window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parent(), nullptr);

    // Hiding is not closing: the same window must come back, and the provider must still count one
    // user, not two.
    first->hide();
    show_temperatures();
    EXPECT_EQ(window->temperatures_window(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(provider()->users(), 1);

    first->close();
    // The deletion may come through the event loop, so the test runs it until the guarded pointer
    // turns null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 20000));
    EXPECT_EQ(window->temperatures_window(), nullptr);
    EXPECT_EQ(provider()->users(), 0);

    show_temperatures();
    ASSERT_TRUE(window->temperatures_window());
    EXPECT_TRUE(window->temperatures_window()->isVisible());
}

TEST_F(TemperaturesWindowTest, ClosingTheMainWindowTakesTheTemperaturesWindowAlong) {
    show_temperatures();
    QPointer<CamTemperatures> shown = window->temperatures_window();
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 20000));
    EXPECT_EQ(window->temperatures_window(), nullptr);
}

TEST_F(TemperaturesWindowTest, MainWindowDestroyedFirstDeletesTheTemperaturesWindow) {
    show_temperatures();
    QPointer<CamTemperatures> shown = window->temperatures_window();
    window.reset();
    // No event loop runs between the reset and this check, so the window has to be deleted
    // directly with its main window; a deletion put off until later would fail here.
    EXPECT_TRUE(shown.isNull());
}

} // namespace
