/*
 * Gives each menu test a new main window, mediator and menu bar over a reset fake library and
 * cleared settings. The window is made first, because it owns the mediator and both are handed to
 * the menu. Tests reach commands by their text, and windows without a parent through a scan of the
 * application's top-level widgets.
 */
#pragma once
// A main window with the program's menu bar and a mediator over the fake
// library; closes whatever windows the menus opened.

#include "app/MainWidgetMenuBar.h"
#include "shell/AppMediator.h"

#include "FakeTdc.h"
#include "gui/support/MenuActions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTest>

#include <memory>
#include <vector>

template <typename Window>
std::vector<Window*> top_level_windows() {
    std::vector<Window*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget)) found.push_back(window);
    return found;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        main_window = std::make_unique<QMainWindow>();
        mediator = new AppMediator(main_window.get());
        menu = std::make_unique<MainWidgetMenuBar>(main_window.get(), mediator);
    }

    void TearDown() override {
        // The menu goes before the window, which deletes the mediator the menu was given.
        menu.reset();
        main_window.reset();
        fake_tdc::reset();
    }

    QAction* action(const QString& text) {
        QAction* found = menu_action(*main_window, text);
        EXPECT_NE(found, nullptr) << text.toStdString();
        return found;
    }

    std::unique_ptr<QMainWindow> main_window;
    AppMediator* mediator = nullptr; // child of the main window
    std::unique_ptr<MainWidgetMenuBar> menu;
};
