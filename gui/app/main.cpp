// The program tessel2vantorix: one main window over the acquisition library.

#include "app/MainWidget.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(10);
    QApplication::setFont(font);

    auto window = std::make_unique<MainWidget>();
    window->show();
    const int code = app.exec();
    // Destroyed after the loop: it waits for a disconnection still running.
    window.reset();
    return code;
}
