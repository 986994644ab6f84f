/*
 * Takes the system's general font, sets it to 10 points and makes it the application's default.
 */
#include "app/ProgramFont.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void set_program_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(10);
    QApplication::setFont(font);
}
