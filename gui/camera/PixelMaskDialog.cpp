/*
 * Shows a square of mask cells as check boxes and writes the whole grid back through iPixelAccess
 * whenever a box changes. Accept and Cancel only set the dialog's result, so the caller must keep
 * pixels alive as long as the dialog and take over the edited copy only after an accept.
 */
#include "camera/PixelMaskDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

PixelMaskDialog::PixelMaskDialog(int limit, int size, iPixelAccess& pixels, QWidget* parent)
    : QDialog(parent), size_(size), pixels_(pixels) {
    auto* grid = new QGridLayout;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            auto* box = new QCheckBox(this);
            const bool inside = row < limit && column < limit;
            box->setChecked(inside && *pixels_.pixel(row, column) != 0);
            grid->addWidget(box, row, column);
            checks_.push_back(box);
        }
    }
    // Connected only once the grid is complete: setChecked above would otherwise run read_checks
    // while checks_ still lacks boxes that it indexes.
    for (QCheckBox* box : checks_) connect(box, &QCheckBox::stateChanged, this, &PixelMaskDialog::read_checks);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(line);
    layout->addWidget(buttons);
}

// pixels_ must accept every row and column below size_, since cells beyond the limit are written
// too. In an 8 x 8 grid, row 2, column 3 is box 2 * 8 + 3 = 19.
void PixelMaskDialog::read_checks(int) {
    // The whole grid at once, so the copy always mirrors the boxes.
    for (int row = 0; row < size_; ++row)
        for (int column = 0; column < size_; ++column)
            *pixels_.pixel(row, column) = checks_[std::size_t(row * size_ + column)]->isChecked() ? 1 : 0;
}
