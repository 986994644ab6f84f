#pragma once
// The "Camera" page: the settings of normal mode (whole frames) and of blob
// mode (light spots), what the device reported at connection, which set is
// shown and applied, parameter texts from scripts and factory files, and the
// buttons that ask the main window for camera image windows.

#include "shell/IPersistence.h"
#include "tdc/CameraParams.h"

#include <QString>
#include <QWidget>

class PanelCameraConfig;
class QPushButton;
class Tdc;

class PanelCamera : public QWidget, public IPersistence {
    Q_OBJECT
public:
    PanelCamera(Tdc* tdc, QWidget* parent = nullptr);
    ~PanelCamera() override;

    // After the device controller announced a connection: takes over the
    // device's settings and capabilities and sends the shown record.
    void on_connected();
    void set_controls_enabled(bool enabled);
    PanelCameraConfig* config_panel() const { return config_; }

    void save(QSettings& store, const QString& prefix) override;
    void load(QSettings& store, const QString& prefix) override;

    const CameraParams& normal_params() const { return normal_params_; }
    const CameraParams& blob_params() const { return blob_params_; }
    const CameraParams& device_params() const { return device_params_; }
    bool blob_mode() const;
    const QString& pending_params_text() const { return pending_params_text_; }
    bool connected() const { return connected_; }

signals:
    void create_image();
    void create_blob_image();
    void create_upscaled_blob_image();
    // 0 means unchanged.
    void exposure_or_frames_changed(int exposure, int frames);
    void set_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize);

public slots:
    // Applied now with a device, else kept (replacing an earlier one) until
    // the next connection.
    void set_camera_params(QString serialized);
    void show_blob_controls(bool show);
    void on_disconnect();
    void set_blob_mode(bool enabled);
    void slot_restore_cmos_ini();
    void slot_restore_cmos_factory_normalmode();
    void slot_restore_cmos_factory_blobmode();
    // Wired by the main window to the tool bar and to its start requests.
    void slot_update_exposure_and_frames(int exposure, int frames);
    void slot_before_start_meas();

private slots:
    void slot_bu_blob_mode_clicked();
    void slot_bu_new_image_clicked();
    void slot_bu_new_blob_image_clicked();
    void slot_bu_new_blob_srm_image_clicked();
    void slot_apply_camera_settings();
    void slot_cam_settings_changed(bool smooth_on);
    void slot_set_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize);
    void slot_camcfg_panel_dirty(bool dirty);

private:
    void switch_mode(bool blob);
    void adopt_params(const CameraParams& record);
    void apply_params_text(const QString& text);
    void restore_factory(const QString& file_name);
    void send(const CameraParams& record);

    Tdc* tdc_;
    CameraParams normal_params_;
    CameraParams blob_params_;
    CameraParams device_params_;
    PanelCameraConfig* config_;
    QPushButton* apply_;
    QPushButton* blob_mode_;
    QPushButton* image_;
    QPushButton* blob_image_;
    QPushButton* upscaled_image_;
    QString apply_style_;
    QString pending_params_text_;
    bool connected_ = false;
};
