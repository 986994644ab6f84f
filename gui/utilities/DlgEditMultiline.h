#pragma once
// A modal dialog around a monospace plain-text field with OK and Cancel;
// a row above the text and a column to its left are left for subclasses.

#include <QDialog>
#include <QString>

class QBoxLayout;
class QPlainTextEdit;

class DlgEditMultiline : public QDialog {
    Q_OBJECT
public:
    DlgEditMultiline(const QString& title, const QString& text, QWidget* parent);

    QString text() const;

protected:
    QPlainTextEdit* edit() const { return edit_; }
    QBoxLayout* top_row() const { return top_row_; }
    QBoxLayout* left_column() const { return left_column_; }

private:
    QPlainTextEdit* edit_;
    QBoxLayout* top_row_;
    QBoxLayout* left_column_;
};

// The editor's monospace font, also used to show template code.
QFont monospace_font();
