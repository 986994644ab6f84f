#pragma once
// The about box: the maker's logo, the camera, the program's and the
// acquisition library's versions and the credits.

#include <QDialog>
#include <QString>

// The compiler's date ("Aug  8 2022") as month, day and year with single
// blanks ("Aug 8 2022").
QString build_date_text(const char* compiler_date);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
