#pragma once
// A top-level window showing the live images of one image pipe thread, with
// accumulation, zoom, intensity range and saving of the shown image.

#include "image/DataMetaTypes.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

class FileDlgHelper;
class ImageAccumulator;
class ImageToolbar;
class LazyImageArea;
class QCloseEvent;
class QEvent;

class ImageWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes ownership of the pipe thread (it becomes a child of the window).
    // xsize and ysize are the image size in pixels; the colour space is not
    // used by the grey-level display. The file dialogs are shared, not owned.
    ImageWindow(const QString& caption, QObject* image_pipe_thread, ushort xsize, ushort ysize, uint colorspace,
                FileDlgHelper* file_dialogs, QWidget* parent = nullptr);
    ~ImageWindow() override;

    LazyImageArea* image_area() const { return area_; }
    ImageAccumulator* accumulator() const { return accumulator_; }
    ImageToolbar* toolbar() const { return toolbar_; }
    int tiff_pixelformat() const { return tiff_pixelformat_; }

    // Grows the window to what its image area and status bar need before it
    // appears, keeping it centred (see fit_window_to_parts).
    void setVisible(bool visible) override;

signals:
    // After each image handed to the display (also an empty one).
    void after_draw_ready();
    void frame_geometry_when_closing(QByteArray geometry, QByteArray state);

public slots:
    // The TIFF sample type for saving; 4 follows the image's pixel format.
    void set_tiff_pixelformat(int code);

private slots:
    void so_new_image(pData image);
    void so_save();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QObject* pipe_thread_;
    LazyImageArea* area_;
    ImageAccumulator* accumulator_;
    FileDlgHelper* file_dialogs_;
    ImageToolbar* toolbar_ = nullptr;
    int tiff_pixelformat_ = 4;
};
