#pragma once
// What a recording holds at a glance: comment, measurements, frames, the
// frame size and position of the selected measurement, pixel format and
// blob count.

#include <QWidget>

class HDF5InputFile;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

class PanelHDF5InputOverview : public QWidget {
    Q_OBJECT
public:
    explicit PanelHDF5InputOverview(QWidget* parent = nullptr);

    // The reader is not owned. A closed reader leaves every value empty.
    void set_file(HDF5InputFile* reader);
    // 1-based.
    int selected_measurement() const;

private slots:
    void slot_select_measurement_(int a);

private:
    HDF5InputFile* reader_ = nullptr;
    QPlainTextEdit* comment_;
    QLabel* measurement_count_;
    QLabel* frames_in_measurement_;
    QLabel* first_frame_;
    QLabel* total_frames_;
    QLabel* frame_size_;
    QLabel* frame_position_;
    QLabel* pixel_format_;
    QLabel* blob_count_;
    QSpinBox* selector_;
};
