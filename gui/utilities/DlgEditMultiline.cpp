/*
 * Builds a dialog in which the user edits a block of monospace text. The constructor adds an empty
 * row and an empty column for subclasses to fill. text() reads the editor as it stands, also after
 * Cancel, so the caller must look at the dialog's result first.
 */
#include "utilities/DlgEditMultiline.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QFont monospace_font() {
    QFont font(QStringLiteral("Monospace"));
    // The hint lets Qt pick another typewriter-style family where none is called Monospace.
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    return font;
}

DlgEditMultiline::DlgEditMultiline(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), edit_(new QPlainTextEdit(this)), top_row_(new QHBoxLayout), left_column_(new QVBoxLayout) {
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top_row_);
    auto* middle = new QHBoxLayout;
    middle->addLayout(left_column_);
    middle->addWidget(edit_);
    outer->addLayout(middle);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    outer->addWidget(buttons);

    const QFont font = monospace_font();
    edit_->setFont(font);
    edit_->insertPlainText(text);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // This sizes the whole dialog, not the editor: characters 8 wide and 16 high give 720 by 240
    // pixels.
    const QFontMetrics metrics(font);
    resize(90 * metrics.averageCharWidth(), 15 * metrics.height());
}

QString DlgEditMultiline::text() const { return edit_->toPlainText(); }
