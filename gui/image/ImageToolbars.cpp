/*
 * Builds two toolbars around a two-handle slider whose positions stand for intensities on a
 * logarithmic scale. A drag sends the handle positions through apply_positions, which converts
 * them to a range, updates the tooltip and emits intens_range_changed. A double click opens a
 * dialog for typed numbers, which are converted back to positions to move the handles. The
 * conversion functions and the setup helpers are shared by both toolbars; ImageToolbar also passes
 * on its actions and its spin box as signals of its own.
 */
#include "image/ImageToolbars.h"

#include "utilities/DlgTwoNumbers.h"
#include "utilities/RangeSlider.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

#include <cmath>
#include <climits>

// Outside any namespace, as the resource system asks.
static void init_image_window_resources() { Q_INIT_RESOURCE(image_window); }

namespace {

// Powers of ten along the slider: its top position stands for 10^9, the same limit the dialog sets
// for typed values.
constexpr double decades = 9.0;

void setup_intensity_slider(RangeSlider* slider) {
    slider->setRange(intensity_slider_min, intensity_slider_max);
    // Both handles start at -1, which intensity_range_of_positions reads as automatic contrast and
    // which matches the tooltip below.
    slider->setSelection(intensity_slider_min, intensity_slider_min, 0);
    // Keeps the keyboard focus where it was when the slider is used, so key presses still reach
    // that widget.
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setMinimumWidth(100);
    slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    slider->setToolTip("auto contrast");
}

void setup_toolbar(QToolBar* bar, const char* object_name) {
    // With this action disabled, the user cannot hide the bar from the main window's context menu.
    bar->toggleViewAction()->setEnabled(false);
    bar->setFloatable(false);
    bar->setMovable(false);
    // QMainWindow identifies toolbars by object name when it saves and restores its state, so each
    // bar needs its own.
    bar->setObjectName(object_name);
}

// Applies the handle positions: tooltip, then the range to the receivers.
template <class Emit>
void apply_positions(RangeSlider* slider, int low, int high, Emit emit_range) {
    const auto range = intensity_range_of_positions(low, high);
    slider->setToolTip(intensity_range_tooltip(range.first, range.second));
    // The signal belongs to the toolbar's class, so each toolbar passes in a callable that emits
    // its own.
    emit_range(range.first, range.second);
}

// Lets the user type the range; the slider then moves as after a drag.
// The toolbar may be deleted while the dialog runs (its window closes when
// the pipe ends), so nothing is touched afterwards unless it still exists.
void ask_intensity_range(QToolBar* bar, RangeSlider* slider) {
    QPointer<QToolBar> alive(bar);
    // The dialog is a child of the bar and is deleted along with it; the guarded pointer then
    // turns null instead of dangling.
    QPointer<DlgTwoNumbers> dialog(new DlgTwoNumbers("minimum", "maximum", bar));
    dialog->setWindowTitle("Adjust intensity scale for RGB mapping");
    for (int i = 0; i < 2; ++i) dialog->setRange(i, 0, 1e9);
    dialog->setValue(0, intensity_of_position(slider->low()));
    dialog->setValue(1, intensity_of_position(slider->high()));
    const int result = dialog->exec();
    if (!alive || !dialog) return;
    if (result == QDialog::Accepted) {
        const double minimum = dialog->value(0);
        const double maximum = dialog->value(1);
        // Positions are whole numbers, so a typed 500 lands on 19653, and anything below 1 on -1.
        // The tooltip is given the typed numbers, not those of the positions.
        slider->setSelection(position_of_intensity(minimum), position_of_intensity(maximum), 2);
        slider->setToolTip(intensity_range_tooltip(minimum, maximum));
    }
    // Without this, each double click would leave another dialog behind as a child for as long as
    // the bar lives.
    dialog->deleteLater();
}

} // namespace

double intensity_of_position(int position) {
    if (position < 0) return 0.0;
    // Position 0 gives 1, the middle position 32768 gives 10^4.5, about 31623, and 65536 gives
    // 1e9.
    return std::pow(10.0, decades * position / intensity_slider_max);
}

int position_of_intensity(double intensity) {
    if (!(intensity >= 1.0)) return -1; // also NaN
    const double p = std::log10(intensity) / decades * intensity_slider_max;
    // Catches infinity before the cast, which is undefined for values an int cannot hold.
    // Intensities above 1e9 give positions beyond the slider's end, not a clamped one.
    if (p >= INT_MAX) return INT_MAX;
    // Rounds down, so a round trip can lose a little: 1000 gives 21845, which converts back to
    // about 999.9.
    return static_cast<int>(p);
}

// A high handle at -1 means automatic contrast wherever the low one stands. Otherwise the maximum
// ends up above the minimum: both handles at 0 give 1 and 1, widened to (1, 3).
std::pair<double, double> intensity_range_of_positions(int low, int high) {
    double minimum = low == -1 ? 0.0 : intensity_of_position(low);
    if (high == -1) return {0.0, 0.0};
    double maximum = intensity_of_position(high);
    if (maximum < 1) return {0.0, 0.0};
    // Not minimum + 1: a range that collapsed keeps a span of its own size.
    if (minimum >= maximum) maximum = maximum + minimum + 1;
    return {minimum, maximum};
}

QString intensity_range_tooltip(double minimum, double maximum) {
    if (maximum == 0) return "auto contrast";
    // Adding 0.5 before floor rounds to the nearest whole number. QString::number keeps six
    // significant digits, so large limits appear with an exponent.
    return QString("min %1").arg(QString::number(std::floor(minimum + 0.5))) +
           QString(" max %1").arg(QString::number(std::floor(maximum + 0.5)));
}

ImageToolbar::ImageToolbar(const QString& title, QWidget* parent) : QToolBar(title, parent) {
    // Has to run before the icons are created, since their paths resolve only once the resources
    // are registered.
    init_image_window_resources();
    export_ = new QAction(QIcon(":/rsrc/save.png"), "Export...", this);
    reset_ = new QAction(QIcon(":/rsrc/reset.png"), "Reset Accumulation", this);
    slider_ = new RangeSlider(this);
    accu_box_ = new QSpinBox(this);

    setup_toolbar(this, "image_window_toolbar");

    accu_box_->setMinimumWidth(10 * QFontMetrics(font()).averageCharWidth());
    accu_box_->setRange(0, 2147483647);
    accu_box_->setToolTip("Number of images to accumulate");
    // The box takes the focus on a click but is passed over by the Tab key.
    accu_box_->setFocusPolicy(Qt::ClickFocus);

    setup_intensity_slider(slider_);

    addAction(export_);
    addSeparator();
    addWidget(slider_);
    addSeparator();
    addWidget(new QLabel("Acc ", this));
    addWidget(accu_box_);
    addAction(reset_);

    const bool connected =
        connect(export_, &QAction::triggered, this, &ImageToolbar::slot_save_trig) &&
        connect(reset_, &QAction::triggered, this, &ImageToolbar::slot_reset_accu_trig) &&
        connect(slider_, &RangeSlider::dragSelectionChanged, this, &ImageToolbar::slot_intens) &&
        connect(slider_, &RangeSlider::doubleClicked, this, &ImageToolbar::slot_intens_dblclick) &&
        connect(accu_box_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageToolbar::slot_accu_nr_imgs);
    // The QToolBar base is complete at this point, so the exception destroys it together with the
    // child widgets and actions made above.
    if (!connected) throw int(-1);
}

// These two read the handles directly and can differ from the emitted range: -1 gives 0, and the
// widening for handles that meet is not applied.
double ImageToolbar::intens_min() const { return intensity_of_position(slider_->low()); }
double ImageToolbar::intens_max() const { return intensity_of_position(slider_->high()); }

void ImageToolbar::slot_save_trig() { emit save_triggered(); }
void ImageToolbar::slot_reset_accu_trig() { emit reset_accu_triggered(); }
void ImageToolbar::slot_accu_nr_imgs(int number) { emit accu_nr_imgs_changed(number); }

void ImageToolbar::slot_intens(int low, int high) {
    apply_positions(slider_, low, high, [this](double a, double b) { emit intens_range_changed(a, b); });
}

void ImageToolbar::slot_intens_dblclick() { ask_intensity_range(this, slider_); }

// Uses no icons, so unlike ImageToolbar it does not register the resources.
ImageFramesToolbar::ImageFramesToolbar(const QString& title, QWidget* parent) : QToolBar(title, parent) {
    slider_ = new RangeSlider(this);
    setup_toolbar(this, "image_frames_toolbar");
    setup_intensity_slider(slider_);
    addWidget(slider_);
    connect(slider_, &RangeSlider::dragSelectionChanged, this, &ImageFramesToolbar::slot_intens);
    connect(slider_, &RangeSlider::doubleClicked, this, &ImageFramesToolbar::slot_intens_dblclick);
}

double ImageFramesToolbar::intens_min() const { return intensity_of_position(slider_->low()); }
double ImageFramesToolbar::intens_max() const { return intensity_of_position(slider_->high()); }

void ImageFramesToolbar::slot_intens(int low, int high) {
    apply_positions(slider_, low, high, [this](double a, double b) { emit intens_range_changed(a, b); });
}

// The dialog runs an event loop of its own and this toolbar may be gone when the call returns, so
// no member may be used after it.
void ImageFramesToolbar::slot_intens_dblclick() { ask_intensity_range(this, slider_); }
