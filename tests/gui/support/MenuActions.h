#pragma once
// Finds a command of a window's menu bar by its text, the way a user picks
// it; the tool bar's actions of the same text are not menu entries.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QString>

inline QAction* menu_action(QMainWindow& window, const QString& text) {
    for (QAction* top : window.menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* action : top->menu()->actions())
            if (!action->isSeparator() && action->text() == text) return action;
    }
    return nullptr;
}
