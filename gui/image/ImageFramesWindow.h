#pragma once
// A top-level window that shows one frame at a time of a frames source and
// steps through them with a scroll bar under the image or the arrow keys.

#include "image/AbstractImageFrames.h"
#include "image/DataMetaTypes.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>

class ImageFramesToolbar;
class LazyImageArea;
class QKeyEvent;
class QLabel;
class QScrollBar;
class StatusBarFrameSelect;

class ImageFramesWindow : public QMainWindow {
    Q_OBJECT
public:
    // The frame size only sets the initial zoom and window size; its width
    // and height are taken as 16-bit values.
    explicit ImageFramesWindow(const QSize& frame_size, QWidget* parent = nullptr);
    ~ImageFramesWindow() override;

    // Takes ownership of the source (it becomes a child of the window) and
    // shows its frame at the scroll bar's value. A source set before is
    // released.
    void set_frames(AbstractImageFrames* source);

    LazyImageArea* image_area() const { return area_; }
    QScrollBar* frame_scroll_bar() const { return frame_bar_; }
    AbstractImageFrames* frames() const { return frames_; }
    StatusBarFrameSelect* frame_label() const { return frame_label_; }
    // Says when the selected frame has no image to show.
    QLabel* frame_status() const { return frame_status_; }
    ImageFramesToolbar* toolbar() const { return toolbar_; }

    // Grows the window to what its image area and status bar need before it
    // appears, keeping it centred (see fit_window_to_parts).
    void setVisible(bool visible) override;

private slots:
    void slot_data_changed(DataView view);
    void slot_scrollbar_range_changed(int minimum, int maximum);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void release_frames();

    LazyImageArea* area_;
    QScrollBar* frame_bar_;
    // Owned as a child; the guard covers a source deleted by someone else.
    QPointer<AbstractImageFrames> frames_;
    QLabel* frame_status_ = nullptr;
    StatusBarFrameSelect* frame_label_ = nullptr;
    ImageFramesToolbar* toolbar_ = nullptr;
};
