#pragma once
// The licence window: our note on the libraries the program uses and the
// licence texts it must carry, one tab each.

#include <QString>
#include <QWidget>

// The UTF-8 text of the file, or "unable to open " and its path.
QString licence_text(const QString& path);

class AboutLicensesDlg : public QWidget {
    Q_OBJECT
public:
    explicit AboutLicensesDlg(QWidget* parent = nullptr);
};
