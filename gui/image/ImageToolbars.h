#pragma once
// The image windows' toolbars: a two-handle slider that sets the intensity
// range on a logarithmic scale from 1 to 1e9, and for the live window the
// export and accumulation controls.

#include <QToolBar>

#include <utility>

class QAction;
class QSpinBox;
class RangeSlider;

// Slider positions -1 .. 65536; -1 stands for 0 (no limit), p >= 0 for the
// intensity 10^(9 p / 65536).
constexpr int intensity_slider_min = -1;
constexpr int intensity_slider_max = 65536;
double intensity_of_position(int position);
int position_of_intensity(double intensity);
// (minimum, maximum) for the handle positions; (0, 0) is automatic contrast.
std::pair<double, double> intensity_range_of_positions(int low, int high);
QString intensity_range_tooltip(double minimum, double maximum);

class ImageToolbar : public QToolBar {
    Q_OBJECT
public:
    // Throws -1 when one of its connections cannot be made.
    ImageToolbar(const QString& title, QWidget* parent = nullptr);

    double intens_min() const;
    double intens_max() const;
    RangeSlider* intensity_slider() const { return slider_; }
    QSpinBox* accu_spin_box() const { return accu_box_; }
    QAction* export_action() const { return export_; }
    QAction* reset_action() const { return reset_; }

signals:
    void save_triggered();
    void reset_accu_triggered();
    void intens_range_changed(double minimum, double maximum);
    void accu_nr_imgs_changed(int number);

private slots:
    void slot_save_trig();
    void slot_reset_accu_trig();
    void slot_intens(int low, int high);
    void slot_intens_dblclick();
    void slot_accu_nr_imgs(int number);

private:
    QAction* export_;
    QAction* reset_;
    RangeSlider* slider_;
    QSpinBox* accu_box_;
};

class ImageFramesToolbar : public QToolBar {
    Q_OBJECT
public:
    ImageFramesToolbar(const QString& title, QWidget* parent = nullptr);

    double intens_min() const;
    double intens_max() const;
    RangeSlider* intensity_slider() const { return slider_; }

signals:
    void intens_range_changed(double minimum, double maximum);

private slots:
    void slot_intens(int low, int high);
    void slot_intens_dblclick();

private:
    RangeSlider* slider_;
};
