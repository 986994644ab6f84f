#pragma once
// The "Image Frames TIFF Export" section of the file reader window: all raw
// images of a recording or a range of them, with the expected amount of
// pixel data, and the export into one multi-page TIFF file.

#include "hdf5/HDF5InputFile.h"
#include "hdf5/TiffStackExport.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class ElidedPathLabel;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

// Frame numbers, 0-based, inclusive: frame f is the frame window's f + 1.
struct HDF5TiffExportConfig {
    uint32_t first = 0;
    uint32_t last = 0;
};

class PanelHDF5InputTiffExport : public QWidget {
    Q_OBJECT
public:
    explicit PanelHDF5InputTiffExport(QWidget* parent = nullptr);

    // Takes the frames and image 0's size and type of an open reader; the
    // range runs over all frames, those without an image included.
    void set_file(const HDF5InputFile& reader);
    HDF5TiffExportConfig export_config() const;

    const QLabel& estimate_label() const { return *estimate_; }
    // The export's progress and how it ended, on one line; the tool tip
    // holds the whole text.
    const QLabel& status_label() const;

signals:
    void exportRequested();

public slots:
    // A long path in the text is shortened in its middle.
    void show_status(const QString& text, const QString& path = QString());

private slots:
    void slot_all_frames_toggled(bool checked);
    void slot_frame_range_changed(int);
    void slot_export(bool);

private:
    void update_estimate();

    QCheckBox* all_frames_;
    QSpinBox* from_;
    QSpinBox* to_;
    QLabel* estimate_;
    QPushButton* export_;
    ElidedPathLabel* status_;
    int frame_count_ = 0;
    std::vector<uint32_t> frames_with_image_;
    QSize image_size_;
    int pixel_format_ = 0;
};

// Writes the images of the frames of the range (cut to the file's frames) as
// the pages of one TIFF file under a modal, cancellable progress dialog, each
// page named after its frame. Frames without an image are skipped and counted
// in a closing message; a range without any image writes nothing and says
// so. Does nothing for a closed reader or a file without images.
void hdf5_input_file_to_tiff(const QString& file_name, const pHDF5InputFile& reader,
                             const HDF5TiffExportConfig& range, QWidget* parent, const TiffExportStatus& status = {});
