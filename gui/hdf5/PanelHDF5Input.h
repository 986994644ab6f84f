#pragma once
// The "HDF5 File Reader" window over one recorded file: its path, an
// overview of its contents, frame windows over the raw images and the
// sections for the TIFF export of images and for blob histograms.

#include "hdf5/HDF5InputFile.h"

#include <QString>
#include <QWidget>

#include <memory>

class AppMediator;
class FoldableArea;
class PanelHDF5InputEventHisto;
class PanelHDF5InputOverview;
class PanelHDF5InputTiffExport;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Every way of opening a recording in the viewer comes here: the file is
// checked in a child process first (RecordingCheck) and the reader window
// opens only when the check passed; otherwise a message box on
// `message_parent` tells the file and why. Returns at once; the window or
// the message follows from the event loop. A check or open that lasts more
// than a second shows how far it has come; the check can be stopped there.
void open_recording_viewer(AppMediator* mediator, const QString& path, QWidget* message_parent);

// What a long check or open is doing, for its progress dialog:
// RecordingWalkProgress's stages, and the viewer's own open (RecordingOpen)
// in its two steps.
enum class RecordingOpenStage { describing = 1, reading = 2, opening = 3, listing = 4 };
QString recording_open_progress_text(const QString& path, RecordingOpenStage stage, quint64 done, quint64 total);

class PanelHDF5Input : public QWidget {
    Q_OBJECT
public:
    // Opens the file at once, on this thread; a file that cannot be read
    // gives an empty overview with the image controls disabled. The program
    // opens files through open_recording_viewer, which opens them on a
    // thread of their own and hands the file to the next constructor.
    PanelHDF5Input(AppMediator* mediator, const QString& path, QWidget* parent = nullptr);
    // Over a file opened (or tried) already.
    PanelHDF5Input(AppMediator* mediator, const QString& path, pHDF5InputFile file, QWidget* parent = nullptr);
    ~PanelHDF5Input() override;

    const pHDF5InputFile& file() const { return file_; }

private slots:
    void slot_all_image_frames_changed(bool checked);
    void slot_bu_image_frames(bool);
    void slot_event_histo_view_requested();
    void slot_event_histo_export_to_tiff_requested();
    void slot_tiff_export_requested();

private:
    void show_file();
    QString ask_tiff_file_name();

    AppMediator* mediator_;
    QString file_name_;
    QLineEdit* path_;
    QPushButton* open_frames_;
    QCheckBox* all_frames_;
    PanelHDF5InputOverview* overview_;
    PanelHDF5InputTiffExport* tiff_export_;
    PanelHDF5InputEventHisto* event_histo_;
    pHDF5InputFile file_;
    FoldableArea* tiff_area_;
    FoldableArea* histo_area_;
};
