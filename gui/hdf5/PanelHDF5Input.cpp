#include "hdf5/PanelHDF5Input.h"

#include "app/AppMediator.h"

PanelHDF5Input::PanelHDF5Input(AppMediator* mediator, const QString& path, QWidget* parent)
    : QWidget(parent),
      mediator_(mediator),
      path_(nullptr),
      open_frames_(nullptr),
      all_frames_(nullptr),
      overview_(nullptr),
      tiff_export_(nullptr),
      event_histo_(nullptr),
      tiff_area_(nullptr),
      histo_area_(nullptr) {
    setWindowTitle(QStringLiteral("HDF5 File Reader"));
    file_name_ = path;
}

PanelHDF5Input::~PanelHDF5Input() = default;

void PanelHDF5Input::slot_all_image_frames_changed(bool) {}
void PanelHDF5Input::slot_bu_image_frames(bool) {}
void PanelHDF5Input::slot_event_histo_view_requested() {}
void PanelHDF5Input::slot_event_histo_export_to_tiff_requested() {}
void PanelHDF5Input::slot_tiff_export_requested() {}
void PanelHDF5Input::open_file(const QString&) {}
QString PanelHDF5Input::ask_tiff_file_name() { return QString(); }
