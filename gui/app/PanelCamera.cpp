/*
 * Builds a camera panel of five push buttons and holds three pieces of state: the connection flag,
 * the checked state of the blob button and the latest parameter text. The image slots pass a
 * request on as signals, so whoever listens creates the images. Nothing here dereferences the Tdc
 * pointer.
 */
#include "app/PanelCamera.h"

#include <QPushButton>

// The panel's body follows with its configuration panel; until then it keeps
// its records and does nothing else.
PanelCamera::PanelCamera(Tdc* tdc, QWidget* parent)
    : QWidget(parent),
      tdc_(tdc),
      config_(nullptr),
      apply_(new QPushButton(QStringLiteral("Apply"), this)),
      blob_mode_(new QPushButton(QStringLiteral("Blob mode on/off"), this)),
      image_(new QPushButton(QStringLiteral("Image"), this)),
      blob_image_(new QPushButton(QStringLiteral("Blob Image"), this)),
      upscaled_image_(new QPushButton(QStringLiteral("Upscaled Image"), this)) {
    // Without this, setChecked() would have no effect and blob_mode() would stay false, because
    // the button itself stores the mode.
    blob_mode_->setCheckable(true);
}

// The buttons are children of this widget, so QWidget deletes them; the Tdc is left alone.
PanelCamera::~PanelCamera() = default;

bool PanelCamera::blob_mode() const { return blob_mode_->isChecked(); }
void PanelCamera::on_connected() { connected_ = true; }
void PanelCamera::set_controls_enabled(bool) {}
void PanelCamera::save(QSettings&, const QString&) {}
void PanelCamera::load(QSettings&, const QString&) {}
// A later text replaces an earlier one; the text is stored without being parsed.
void PanelCamera::set_camera_params(QString serialized) { pending_params_text_ = serialized; }
void PanelCamera::show_blob_controls(bool) {}
void PanelCamera::on_disconnect() { connected_ = false; }
// setChecked() emits toggled but not clicked, so a mode set by code does not look like a user's
// click.
void PanelCamera::set_blob_mode(bool enabled) { blob_mode_->setChecked(enabled); }
void PanelCamera::slot_restore_cmos_ini() {}
void PanelCamera::slot_restore_cmos_factory_normalmode() {}
void PanelCamera::slot_restore_cmos_factory_blobmode() {}
void PanelCamera::slot_update_exposure_and_frames(int, int) {}
void PanelCamera::slot_before_start_meas() {}
void PanelCamera::slot_bu_blob_mode_clicked() {}
void PanelCamera::slot_bu_new_image_clicked() { emit create_image(); }
void PanelCamera::slot_bu_new_blob_image_clicked() { emit create_blob_image(); }
void PanelCamera::slot_bu_new_blob_srm_image_clicked() { emit create_upscaled_blob_image(); }
void PanelCamera::slot_apply_camera_settings() {}
void PanelCamera::slot_cam_settings_changed(bool) {}
void PanelCamera::slot_set_hardware_roi(uint, uint, uint, uint) {}
void PanelCamera::slot_camcfg_panel_dirty(bool) {}
void PanelCamera::switch_mode(bool) {}
void PanelCamera::adopt_params(const CameraParams&) {}
void PanelCamera::apply_params_text(const QString&) {}
void PanelCamera::restore_factory(const QString&) {}
void PanelCamera::send(const CameraParams&) {}
