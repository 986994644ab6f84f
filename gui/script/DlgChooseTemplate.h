#pragma once
// Lets the user pick one of the program's script templates, showing its
// description and code.

#include "script/ScriptTemplates.h"

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;

class DlgChooseTemplate : public QDialog {
    Q_OBJECT
public:
    // `preselect`: the name of the template to make current, or empty.
    DlgChooseTemplate(const QString& title, const QString& preselect, QWidget* parent);

    // Empty when no row is current.
    QString selected_code() const;

private slots:
    void on_row_sel(int row);

private:
    QListWidget* list_;
    QLabel* description_;
    QLabel* code_;
    ScriptTemplates templates_;
};
