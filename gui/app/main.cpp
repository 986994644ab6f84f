// The program tessel2vantorix: one main window over the acquisition library.

#include "app/MainWidget.h"
#include "app/ProgramFont.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    set_program_font();

    auto window = std::make_unique<MainWidget>();
    window->show();
    const int code = app.exec();
    // Destroyed after the loop: it waits for a disconnection still running.
    window.reset();
    return code;
}
