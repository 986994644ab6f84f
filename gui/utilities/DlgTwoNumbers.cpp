/*
 * Shows two labelled decimal fields and hands their values out by index. Setting and reading both
 * go through box(), so the index check stands in one place.
 */
#include "utilities/DlgTwoNumbers.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

DlgTwoNumbers::DlgTwoNumbers(const QString& label1, const QString& label2, QWidget* parent) : QDialog(parent) {
    auto* grid = new QGridLayout;
    const QString labels[2] = {label1, label2};
    for (int i = 0; i < 2; ++i) {
        boxes_[i] = new QDoubleSpinBox(this);
        boxes_[i]->setLocale(QLocale::c());
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        grid->addWidget(boxes_[i], i, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

// Callers must test for null: value(2) gets null here and returns 0.0, the same as a field that
// holds zero.
QDoubleSpinBox* DlgTwoNumbers::box(int index) const { return (index == 0 || index == 1) ? boxes_[index] : nullptr; }

// Call this before setValue: a new QDoubleSpinBox runs from 0 to 99.99, so a value of 150 would be
// cut to 99.99.
void DlgTwoNumbers::setRange(int index, double minimum, double maximum) {
    if (QDoubleSpinBox* b = box(index)) b->setRange(minimum, maximum);
}

void DlgTwoNumbers::setValue(int index, double value) {
    if (QDoubleSpinBox* b = box(index)) b->setValue(value);
}

double DlgTwoNumbers::value(int index) const {
    const QDoubleSpinBox* b = box(index);
    return b ? b->value() : 0.0;
}
