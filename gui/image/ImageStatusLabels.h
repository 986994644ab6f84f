/*
 * Declares QLabel subclasses whose slots accept plain numbers or points, so that signals carrying
 * such values can be connected to them directly. The labels offer no way to read a number back;
 * what they hold for the outside is their text.
 */
#pragma once
// Status-bar read-outs of the image windows: pointer position and value,
// maximum, total intensity, accumulation, zoom and selected frame.

#include <QLabel>
#include <QPoint>
#include <QPointF>

// Decimal digits in groups of three from the right, separated by a blank.
QString group_digits(qulonglong value);

// The slots share one line of text, so the latest call replaces whatever another slot wrote.
class ImageWindowStatusBarCoord : public QLabel {
    Q_OBJECT
public:
    explicit ImageWindowStatusBarCoord(QWidget* parent = nullptr);
public slots:
    void show_coord(QPoint position, double value);
    void show_lprof_coord(QPointF point);
    void show_lprof2_coord(QPointF point);
    void show_min_val(double value);
    void show_max_val(double value);
};

class ImageWindowStatusBarMaximum : public QLabel {
    Q_OBJECT
public:
    explicit ImageWindowStatusBarMaximum(QWidget* parent = nullptr);
public slots:
    void show_maximum(qulonglong value);
};

class ImageWindowStatusBarSumValue : public QLabel {
    Q_OBJECT
public:
    explicit ImageWindowStatusBarSumValue(QWidget* parent = nullptr);
public slots:
    void show_sum_value(qulonglong value);
};

class ImageWindowStatusBarAccu : public QLabel {
    Q_OBJECT
public:
    explicit ImageWindowStatusBarAccu(QWidget* parent = nullptr);
public slots:
    // Count and target must come together, as neither is remembered for the next call.
    void show_current_accu_status(int count, int target);
};

class ImageWindowStatusBarScale : public QLabel {
    Q_OBJECT
public:
    explicit ImageWindowStatusBarScale(QWidget* parent = nullptr);
public slots:
    // Takes a factor, not a percentage: 1 is shown as 100%.
    void show_scale(double scale);
};

class StatusBarFrameSelect : public QLabel {
    Q_OBJECT
public:
    explicit StatusBarFrameSelect(QWidget* parent = nullptr);
public slots:
    void setSelectedFrame(int frame);
    void setTotalFrames(int total);
    void setFrameVsTotal(int frame, int total);

private:
    void show_text();

    // A zero-based index as long as one_based_ is true.
    int selected_ = 0;
    int total_ = 0;
    bool one_based_ = true;
};
