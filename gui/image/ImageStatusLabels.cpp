/*
 * Turns numbers into short texts for labels in a status bar. Each slot builds its text afresh and
 * sets it at once; only StatusBarFrameSelect stores its numbers, because a setter may change one
 * of them and still needs the other for the text. Intensities below 1000000 are printed in
 * fixed-point form and larger ones with five significant digits, which keeps the labels narrow.
 * The constructors give every label the same sunken frame and a start text.
 */
#include "image/ImageStatusLabels.h"


#include <algorithm>

namespace {

void set_panel_style(QLabel* label) { label->setFrameStyle(QFrame::Panel | QFrame::Sunken); }

// Large values in %g form read shorter without the exponent's leading zero.
QString without_exponent_zero(QString text) { return text.replace("e+0", "e"); }

// 1234.56 gives "1234.6" padded to ten characters; 12345678 gives "1.2346e+07", shortened to
// "1.2346e7". An exponent of two digits, as in e+12, stays as it is.
QString value_text(double value) {
    if (value < 1000000.0) return QString::asprintf("%10.1f", value);
    return without_exponent_zero(QString::asprintf("%10.5g", value));
}

// The cast drops the fraction toward zero, so 12.9 shows as 12. The choice of format depends on
// value alone.
QString integer_and_value(double truncated, double value) {
    const long long i = static_cast<long long>(truncated);
    if (value < 1000000.0) return QString::asprintf("%8lld %10.1f", i, value);
    return without_exponent_zero(QString::asprintf("%8lld %10.5g", i, value));
}

} // namespace

QString group_digits(qulonglong value) {
    const QString digits = QString::number(value);
    QString out;
    // The first group takes the digits left over: 1234567 has seven, so it starts with one and
    // gives "1 234 567". With a multiple of three it takes a full group, which avoids a leading
    // blank.
    const int first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.left(first);
    for (int i = first; i < digits.size(); i += 3) {
        out += ' ';
        out += digits.mid(i, 3);
    }
    return out;
}

ImageWindowStatusBarCoord::ImageWindowStatusBarCoord(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    QFont font("Monospace");
    // If the named font is missing, the hint asks for another typewriter font; equal character
    // widths keep the padded columns from moving as the numbers change.
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    setText(QString::asprintf("%4d %4d %8.0f", 0, 0, 0.0));
}

void ImageWindowStatusBarCoord::show_coord(QPoint position, double value) {
    if (value < 1000000.0) {
        setText(QString::asprintf("%4d %4d %8.0f", position.x(), position.y(), value));
    } else {
        setText(without_exponent_zero(QString::asprintf("%4d %4d %10.5g", position.x(), position.y(), value)));
    }
}

// Here x is the position and y the value: (12.7, 300) shows 12 and 300.0. show_lprof2_coord swaps
// the two roles.
void ImageWindowStatusBarCoord::show_lprof_coord(QPointF point) { setText(integer_and_value(point.x(), point.y())); }

void ImageWindowStatusBarCoord::show_lprof2_coord(QPointF point) { setText(integer_and_value(point.y(), point.x())); }

void ImageWindowStatusBarCoord::show_min_val(double value) { setText("minimum" + value_text(value)); }

// A maximum of 0 or less stands for automatic scaling, so no number is shown.
void ImageWindowStatusBarCoord::show_max_val(double value) {
    setText(value <= 0 ? QString("auto intens") : "maximum" + value_text(value));
}

ImageWindowStatusBarMaximum::ImageWindowStatusBarMaximum(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    show_maximum(0);
}

void ImageWindowStatusBarMaximum::show_maximum(qulonglong value) {
    setText(QString("Max: %1").arg(group_digits(value)));
}

ImageWindowStatusBarSumValue::ImageWindowStatusBarSumValue(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    setToolTip("Total intensity");
    show_sum_value(0);
}

void ImageWindowStatusBarSumValue::show_sum_value(qulonglong value) {
    setText(QString("TI: %1").arg(group_digits(value)));
}

ImageWindowStatusBarAccu::ImageWindowStatusBarAccu(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    setToolTip("Accumulation status");
    setText(tr("Off"));
}

// A target of 0 wins over any count. With a target of 10, a count of 3 shows "3/10", and 10 or
// more shows "Done".
void ImageWindowStatusBarAccu::show_current_accu_status(int count, int target) {
    if (target == 0)
        setText(tr("Off"));
    else if (count < target)
        setText(QString("%1/%2").arg(count).arg(target));
    else
        setText("Done");
}

ImageWindowStatusBarScale::ImageWindowStatusBarScale(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    setToolTip("Zoom");
    const QFontMetrics fm = fontMetrics();
    // At least six characters wide, and never narrower than the widest zoom
    // it shows: a minimum below that would let a status bar clip "1781%".
    setText("9900%");
    setMinimumSize(std::max(6 * fm.averageCharWidth(), sizeHint().width()), fm.height());
    // Replaced only after sizeHint has measured the wide text; the minimum size set from it stays.
    setText("100%");
}

void ImageWindowStatusBarScale::show_scale(double scale) {
    // Limits the text to the range from "0.1%" to "9900%". Below 1 one decimal is kept, so 0.5
    // gives "50.0%", while 17.81 gives "1781%".
    const double s = std::clamp(scale, 0.001, 99.0);
    if (s < 1)
        setText(QString::asprintf("%3.1f%s", 100 * s, "%"));
    else
        setText(QString::asprintf("%3.0f%s", 100 * s, "%"));
}

StatusBarFrameSelect::StatusBarFrameSelect(QWidget* parent) : QLabel(parent) {
    set_panel_style(this);
    setToolTip("Selected frame / total frames");
    show_text();
}

void StatusBarFrameSelect::setSelectedFrame(int frame) {
    selected_ = frame;
    show_text();
}

void StatusBarFrameSelect::setTotalFrames(int total) {
    total_ = total;
    show_text();
}

// Stores both numbers before rebuilding the text, so no mix of an old and a new number is shown in
// between.
void StatusBarFrameSelect::setFrameVsTotal(int frame, int total) {
    selected_ = frame;
    total_ = total;
    show_text();
}

void StatusBarFrameSelect::show_text() {
    // Only the selected frame is shifted: index 0 of 10 shows "1/10", and the start state shows
    // "1/0". Neither number is checked against the other.
    setText(QString("%1/%2").arg(one_based_ ? selected_ + 1 : selected_).arg(total_));
}
