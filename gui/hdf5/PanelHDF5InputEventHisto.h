#pragma once
// The "Blob Data to Histograms" section of the file reader window: size,
// binning and pixel type of the blob-position histograms, how blobs are
// grouped and which measurements or frames take part, and the memory that
// needs.

#include "hdf5/HDF5EventHisto.h"

#include <QSize>
#include <QWidget>

#include <cstdint>

class ElidedPathLabel;
class HDF5InputFile;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class PanelHDF5InputEventHisto : public QWidget {
    Q_OBJECT
public:
    explicit PanelHDF5InputEventHisto(QWidget* parent = nullptr);

    // The reader is not owned; it must outlive the panel's use of it.
    void set_file(HDF5InputFile* reader);
    // The size chosen at binning 1.
    void set_histo_size(const QSize& size);
    HDF5EventHistoConfig config() const;

    const QLabel& required_memory_label() const { return *required_memory_; }
    // The TIFF export's progress and how it ended, on one line; the tool tip
    // holds the whole text.
    const QLabel& status_label() const;

public slots:
    // A long path in the text is shortened in its middle.
    void show_status(const QString& text, const QString& path = QString());

signals:
    void viewRequested();
    void exportToTiffRequested();

private slots:
    void slot_histo_size_x_changed(int value);
    void slot_histo_size_y_changed(int value);
    void slot_binning_changed(int index);
    void slot_update_required_memory();
    void slot_groupmode_changed(int index);
    void slot_subsetmode_changed(int index);

private:
    int binning() const;
    int subset() const;
    void adopt_reference();
    void fix_subset();
    void enable_ranges();

    HDF5InputFile* reader_ = nullptr;
    QSize reference_size_;
    int reference_binning_ = 1;
    uint32_t measurement_count_ = 0;
    uint32_t frame_count_ = 0;

    QSpinBox* size_x_;
    QSpinBox* size_y_;
    QComboBox* binning_;
    QComboBox* pixel_format_;
    QComboBox* grouping_;
    QComboBox* subset_;
    QSpinBox* meas_from_;
    QSpinBox* meas_to_;
    QSpinBox* frame_from_;
    QSpinBox* frame_to_;
    QLabel* required_memory_;
    QPushButton* view_;
    QPushButton* export_;
    ElidedPathLabel* status_;
};
