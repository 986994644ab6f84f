// A slider with two handles that select a low and a high value: drag a
// handle, or the whole selection (inside it, or anywhere with Control);
// Shift makes a drag eight times finer.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

class RangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit RangeSlider(QWidget* parent = nullptr);

    int low() const { return low_; }
    int high() const { return high_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // Emit mode: 1 emits selectionChanged, 2 dragSelectionChanged, any
    // other value nothing.
    void setLow(int value, int emit_mode);
    void setHigh(int value, int emit_mode);
    void setSelection(int a, int b, int emit_mode);
    void setRange(int a, int b);

signals:
    void selectionChanged(int low, int high);
    void draggingActive(bool active);
    void dragSelectionChanged(int low, int high);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum DragMode { drag_none = 0, drag_low = 1, drag_high = 2, drag_both = 3 };

    int pixel_of(std::int64_t value) const;
    int value_of(int x) const;
    int clamp_to_range(std::int64_t value) const;
    void emit_by_mode(int emit_mode);

    int minimum_ = 0;
    int maximum_ = 100;
    int low_ = 20;
    int high_ = 80;
    int low_at_drag_start_ = 0;
    int high_at_drag_start_ = 0;
    int press_x_ = 0;
    int low_pixel_ = 20; // handle columns of the last paint
    int high_pixel_ = 80;
    int pixel_span_ = 100;
    std::int64_t value_span_ = 100;
    QColor fill_colour_;
    QColor line_colour_;
    bool fine_ = false;
    int drag_mode_ = drag_none;
};
