// Asks for two decimal numbers, written with a point whatever the locale.
#pragma once

#include <QDialog>

class QDoubleSpinBox;

class DlgTwoNumbers : public QDialog {
    Q_OBJECT
public:
    DlgTwoNumbers(const QString& label1, const QString& label2, QWidget* parent = nullptr);

    // Index 0 or 1; any other index does nothing and reads 0.
    void setRange(int index, double minimum, double maximum);
    void setValue(int index, double value);
    double value(int index) const;

private:
    QDoubleSpinBox* box(int index) const;

    QDoubleSpinBox* boxes_[2];
};
