/*
 * Edits camera settings and sends them to the device, with one record for normal mode and one for
 * blob mode. User edits, mode switches and parameter texts end in slot_apply_camera_settings(),
 * which reads the panel, corrects the values, stores them in the record of the active mode and
 * sends them. on_connected() fills records that are still invalid from the device and sends the
 * active one. A text that comes without a connection waits in pending_params_text_.
 */
#include "camera/PanelCamera.h"

#include "camera/PanelCameraConfig.h"
#include "tdc/Tdc.h"
#include "tdc/TdcCmd.h"
#include "utilities/NamedWidgets.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString dirty_style = QStringLiteral("QPushButton {background-color: #FFB0A0; color: #800000;}");

// Blob mode takes no exposure beyond one second.
constexpr std::uint32_t blob_max_single_slope_us = 1000000;

} // namespace

PanelCamera::PanelCamera(Tdc* tdc, QWidget* parent)
    : QWidget(parent),
      tdc_(tdc),
      config_(new PanelCameraConfig(this)),
      apply_(push_button(this, "apply", QStringLiteral("Apply"))),
      blob_mode_(push_button(this, "blob_mode", QStringLiteral("Blob mode on/off"))),
      image_(push_button(this, "image", QStringLiteral("Image"))),
      blob_image_(push_button(this, "blob_image", QStringLiteral("Blob Image"))),
      upscaled_image_(push_button(this, "upscaled_image", QStringLiteral("Upscaled Image"))),
      apply_style_(apply_->styleSheet()) {
    blob_mode_->setCheckable(true);
    normal_params_.reset();
    blob_params_.reset();
    device_params_.reset();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply_);
    buttons->addWidget(blob_mode_);
    buttons->addSpacing(100);
    buttons->addWidget(image_);
    buttons->addWidget(blob_image_);
    buttons->addWidget(upscaled_image_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(config_);
    layout->addLayout(buttons);

    connect(apply_, &QPushButton::clicked, this, &PanelCamera::slot_apply_camera_settings);
    // clicked comes from the user and not from setChecked(), so code that changes the mode must do
    // the switch itself.
    connect(blob_mode_, &QPushButton::clicked, this, &PanelCamera::slot_bu_blob_mode_clicked);
    connect(image_, &QPushButton::clicked, this, &PanelCamera::slot_bu_new_image_clicked);
    connect(blob_image_, &QPushButton::clicked, this, &PanelCamera::slot_bu_new_blob_image_clicked);
    connect(upscaled_image_, &QPushButton::clicked, this, &PanelCamera::slot_bu_new_blob_srm_image_clicked);
    connect(config_, &PanelCameraConfig::smooth_on_off, this, &PanelCamera::slot_cam_settings_changed);
    connect(config_, &PanelCameraConfig::blob_algo_changed, this, &PanelCamera::slot_cam_settings_changed);
    // Direct connections run in the order they are made: the region goes to the device first, then
    // out to this panel's listeners.
    connect(config_, &PanelCameraConfig::set_hardware_roi, this, &PanelCamera::slot_set_hardware_roi);
    connect(config_, &PanelCameraConfig::set_hardware_roi, this, &PanelCamera::set_hardware_roi);
    connect(config_, &PanelCameraConfig::exposure_or_frames_changed, this, &PanelCamera::exposure_or_frames_changed);
    connect(config_, &PanelCameraConfig::dirty_changed, this, &PanelCamera::slot_camcfg_panel_dirty);

    // The controls stay disabled until set_controls_enabled(true) is called.
    set_controls_enabled(false);
}

PanelCamera::~PanelCamera() = default;

bool PanelCamera::blob_mode() const { return blob_mode_->isChecked(); }

void PanelCamera::send(const CameraParams& record) { tdc_->execute(std::make_shared<TdcCmdCmosBlobSet>(record)); }

// Works on what the panel shows, so callers must show a record and set the mode button first. In
// blob mode an exposure of 2500000 becomes 1000000; in normal mode it is kept, but the blob fields
// are neutralised.
void PanelCamera::slot_apply_camera_settings() {
    CameraParams record;
    config_->read_params(record);
    bool corrected = false;
    // Notes a correction only if the value really changes, so that an already valid panel is not
    // rewritten.
    auto correct = [&corrected](std::uint32_t& field, std::uint32_t value) {
        if (field == value) return;
        field = value;
        corrected = true;
    };
    if (record.single_slope_us < 2) correct(record.single_slope_us, 2);
    if (record.frame_count == 0) correct(record.frame_count, 1);
    if (blob_mode()) {
        if (record.single_slope_us > blob_max_single_slope_us)
            correct(record.single_slope_us, blob_max_single_slope_us);
    } else {
        // Normal mode finds no blobs.
        correct(record.dif_min_top, 0);
        correct(record.dif_min_bottom, 0);
        correct(record.unbinning, 1);
    }
    // The panel has to show the corrected values, since they are the ones sent and stored.
    if (corrected) config_->show_params(record);
    config_->set_applied_params(record);
    // Kept before sending, so a refused send leaves the panel's values.
    (blob_mode() ? blob_params_ : normal_params_) = record;
    send(record);
}

// Qt flips a checkable button before emitting clicked, so isChecked() is already the new mode.
void PanelCamera::slot_bu_blob_mode_clicked() { switch_mode(blob_mode_->isChecked()); }

void PanelCamera::set_blob_mode(bool enabled) {
    blob_mode_->setChecked(enabled);
    blob_image_->setEnabled(enabled);
    upscaled_image_->setEnabled(enabled);
    switch_mode(enabled);
}

// With blob true, the panel's values go into normal_params_ and blob_params_ are shown; with
// false, the reverse. The mode button must already be set, because applying picks limits and
// record by blob_mode().
void PanelCamera::switch_mode(bool blob) {
    config_->read_params(blob ? normal_params_ : blob_params_);
    config_->show_params(blob ? blob_params_ : normal_params_);
    // Blobs are found on smoothed frames; whole frames are shown unsmoothed.
    config_->set_smoothing(blob);
    slot_apply_camera_settings();
    // What is shown has just been applied, so the switch must not leave the panel marked as
    // edited.
    config_->clear_dirty();
}

// The record itself decides the mode: either threshold other than zero means blob mode, so top 0
// with bottom 12 selects it. Button and panel are set before applying, which reads both.
void PanelCamera::adopt_params(const CameraParams& record) {
    const bool blob = record.dif_min_top != 0 || record.dif_min_bottom != 0;
    (blob ? blob_params_ : normal_params_) = record;
    {
        // Keeps setChecked() from emitting toggled while the record is being taken over.
        const QSignalBlocker block(blob_mode_);
        blob_mode_->setChecked(blob);
    }
    config_->show_params(record);
    config_->set_smoothing(blob);
    slot_apply_camera_settings();
}

// An empty text stands for the pending one, and with neither there is nothing to do. A text that
// fails to parse brings up a warning and leaves panel and device as they were, since parsing fills
// a local record.
void PanelCamera::apply_params_text(const QString& text) {
    if (text.isEmpty() && pending_params_text_.isEmpty()) return;
    // Over the shown settings, so that a text changes only what it names.
    CameraParams record;
    config_->read_params(record);
    QString error;
    const int result = parse_camera_params_text(text.isEmpty() ? pending_params_text_ : text, record, error);
    // Cleared before the result is checked, so a bad text is not tried again at the next
    // connection.
    pending_params_text_.clear();
    if (result != 0) {
        QMessageBox::warning(this, QStringLiteral("Error setting camera parameters"), error);
        return;
    }
    adopt_params(record);
}

// Without a connection the text replaces any waiting one; on_connected() applies it.
void PanelCamera::set_camera_params(QString serialized) {
    if (connected_ && tdc_->device_handle())
        apply_params_text(serialized);
    else
        pending_params_text_ = serialized;
}

// Goes back to the settings read from the device on connection; applying settings does not alter
// that record.
void PanelCamera::slot_restore_cmos_ini() {
    if (device_params_.valid) adopt_params(device_params_);
}

// Looks in the current working directory; a file that is missing or cannot be opened changes
// nothing. Without a connection the content waits as pending text.
void PanelCamera::restore_factory(const QString& file_name) {
    QFile file(QDir::current().filePath(file_name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    set_camera_params(QString::fromUtf8(file.readAll()));
}

void PanelCamera::slot_restore_cmos_factory_normalmode() { restore_factory(QStringLiteral("factory_normal.cfg")); }

void PanelCamera::slot_restore_cmos_factory_blobmode() { restore_factory(QStringLiteral("factory_blob.cfg")); }

void PanelCamera::on_connected() {
    const CameraParams read_back = tdc_->read_camera_params();
    // A failed read keeps the record of an earlier connection.
    if (read_back.valid) device_params_ = read_back;

    int features = 0;
    if (tdc_->get_supported_features(&features)) config_->set_features(features);

    const bool blob = tdc_->blob_supported();
    show_blob_controls(blob);
    blob_mode_->setVisible(blob);
    blob_image_->setVisible(blob);
    upscaled_image_->setVisible(tdc_->blob_srm_supported());
    if (!blob) {
        // A device without blob support must not stay in blob mode, as blob_mode() picks the
        // record sent below.
        const QSignalBlocker block(blob_mode_);
        blob_mode_->setChecked(false);
    }

    // Records loaded from the settings are kept as they are.
    if (device_params_.valid) {
        // The device's record is fitted to each mode's limits: an exposure of 5000000 is cut to
        // 1000000 here but kept for normal mode, and a frame count of 0 becomes 1 in both.
        if (!blob_params_.valid) {
            blob_params_ = device_params_;
            blob_params_.single_slope_us =
                std::clamp<std::uint32_t>(blob_params_.single_slope_us, 2, blob_max_single_slope_us);
            blob_params_.frame_count = std::max<std::uint32_t>(blob_params_.frame_count, 1);
        }
        if (!normal_params_.valid) {
            normal_params_ = device_params_;
            normal_params_.single_slope_us = std::max<std::uint32_t>(normal_params_.single_slope_us, 2);
            normal_params_.frame_count = std::max<std::uint32_t>(normal_params_.frame_count, 1);
            normal_params_.dif_min_top = 0;
            normal_params_.dif_min_bottom = 0;
            normal_params_.unbinning = 1;
        }
    }

    const CameraParams current = blob_mode() ? blob_params_ : normal_params_;
    config_->show_params(current);
    // A pending text is applied over the shown record instead.
    if (pending_params_text_.isEmpty()) {
        send(current);
        config_->set_applied_params(current);
    }
    // The empty argument selects the pending text; without one the call returns at once.
    apply_params_text(QString());
    if (config_->roi_at_startup()) config_->request_hardware_roi();
    // Set last: until here set_camera_params() stores a text instead of applying it.
    connected_ = true;
}

void PanelCamera::on_disconnect() { connected_ = false; }

void PanelCamera::show_blob_controls(bool show) { config_->show_blob_settings(show); }

void PanelCamera::set_controls_enabled(bool enabled) {
    config_->setEnabled(enabled);
    config_->set_controls_enabled(enabled);
    for (QPushButton* button : {apply_, blob_mode_, image_, blob_image_, upscaled_image_})
        button->setEnabled(enabled);
}

void PanelCamera::slot_bu_new_image_clicked() { emit create_image(); }
void PanelCamera::slot_bu_new_blob_image_clicked() { emit create_blob_image(); }
void PanelCamera::slot_bu_new_blob_srm_image_clicked() { emit create_upscaled_blob_image(); }

// A change of smoothing or blob algorithm takes effect at once, and sends the panel's other edits
// along with it.
void PanelCamera::slot_cam_settings_changed(bool) { slot_apply_camera_settings(); }

// Each axis is given as start and size, not start and end. The region has its own command and is
// not part of the parameter records.
void PanelCamera::slot_set_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize) {
    tdc_->execute(std::make_shared<TdcCmdCmosROISet>(xmin, xsize, ymin, ysize));
}

void PanelCamera::slot_update_exposure_and_frames(int exposure, int frames) {
    config_->update_exposure_and_frames(exposure, frames);
}

// On QFont's scale of 0 to 99, 75 is bold and 50 normal. The style saved at construction brings
// back the usual look.
void PanelCamera::slot_camcfg_panel_dirty(bool dirty) {
    QFont font = apply_->font();
    font.setWeight(dirty ? 75 : 50);
    apply_->setFont(font);
    apply_->setStyleSheet(dirty ? dirty_style : apply_style_);
}

void PanelCamera::slot_before_start_meas() {
    // Edited settings reach the device before the measurement starts.
    if (config_->is_dirty()) slot_apply_camera_settings();
}

// A record that is invalid or not storable is skipped, which leaves its earlier entries in the
// store untouched.
void PanelCamera::save(QSettings& store, const QString& prefix) {
    if (blob_params_.valid && blob_params_.is_storable())
        blob_params_.save(store, prefix + QStringLiteral("camcfg_blob/"));
    if (normal_params_.valid && normal_params_.is_storable())
        normal_params_.save(store, prefix + QStringLiteral("camcfg_normal/"));
    store.setValue(prefix + QStringLiteral("blob_mode"), blob_mode_->isChecked());
    store.setValue(prefix + QStringLiteral("smoothing_enabled"), config_->is_smoothing());
    config_->save(store, prefix + QStringLiteral("panelcfg/"));
}

void PanelCamera::load(QSettings& store, const QString& prefix) {
    blob_params_.load(store, prefix + QStringLiteral("camcfg_blob/"));
    normal_params_.load(store, prefix + QStringLiteral("camcfg_normal/"));
    // Restored before the next line, which picks the record to show by it. setChecked() emits no
    // clicked, so no mode switch runs and no settings are sent from here.
    blob_mode_->setChecked(store.value(prefix + QStringLiteral("blob_mode"), false).toBool());
    config_->show_params(blob_mode() ? blob_params_ : normal_params_);
    config_->set_smoothing(store.value(prefix + QStringLiteral("smoothing_enabled"), true).toBool());
    config_->load(store, prefix + QStringLiteral("panelcfg/"));
}
