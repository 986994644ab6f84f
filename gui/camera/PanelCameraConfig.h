#pragma once
// The editor of one camera settings record: "CMOS Settings" with only the
// rows the connected device supports, "Blob Settings" and the hardware
// region of interest, each in a foldable area. It tracks whether the
// controls differ from the settings last applied ("dirty").

#include "tdc/CameraParams.h"

#include <QSettings>
#include <QString>
#include <QWidget>

#include <vector>

class FoldableArea;
class PanelCameraROI;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class PanelCameraConfig : public QWidget {
    Q_OBJECT
public:
    // Bits of the device's feature word, one per row of the CMOS grid.
    enum Feature : int {
        feature_shutter_mode = 0x1,
        feature_dual_slope = 0x2,
        feature_triple_slope = 0x4,
        feature_frame_count = 0x8,
        feature_analog_gain = 0x10,
        feature_digital_gain = 0x20,
        feature_black_offset = 0x40,
        feature_black_cal_offset = 0x80,
        feature_smoother1 = 0x100,
        feature_smoother2 = 0x200,
        feature_white_pixel_min = 0x400,
        feature_hardware_roi = 0x800,
    };

    explicit PanelCameraConfig(QWidget* parent = nullptr);

    // Nothing happens for a record that is not valid.
    void show_params(const CameraParams& record);
    void read_params(CameraParams& record) const;
    void set_applied_params(const CameraParams& record);

    void set_features(int features);
    int features() const { return features_; }
    void show_blob_settings(bool show);

    void set_smoothing(bool on);
    bool is_smoothing() const;
    bool is_dirty() const { return dirty_; }
    // Without a signal.
    void clear_dirty() { dirty_ = false; }
    void set_controls_enabled(bool enabled);
    // The selected upscaling factor, 0 when none is selected.
    unsigned upscaling() const;
    bool roi_at_startup() const;
    void request_hardware_roi();
    PanelCameraROI* roi_panel() const { return roi_; }

    void save(QSettings& store, const QString& prefix) const;
    void load(QSettings& store, const QString& prefix);

    // Runs the modal mask editor on mask 1 or 2 of the shown record.
    void edit_mask(int which);

signals:
    void smooth_on_off(bool smooth_on);
    void blob_algo_changed(bool changed);
    void set_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize);
    // 0 means unchanged.
    void exposure_or_frames_changed(int exposure, int frames);
    void dirty_changed(bool dirty);

public slots:
    void update_camera_read_roi(uint xmin, uint xsize, uint ymin, uint ysize);
    void get_camera_hw_roi(uint* xmin, uint* xsize, uint* ymin, uint* ysize);
    // A value of 0 or below leaves its box as it is.
    void update_exposure_and_frames(int exposure, int frames);

private slots:
    void so_smooth_button();
    void so_mask1_button();
    void so_mask2_button();
    void so_blob_algo_edited();
    void so_unbinning_changed();
    void so_exposure_or_frame_changed(int value);
    void so_check_dirty();

private:
    struct CmosRow {
        QString label;
        QWidget* control;
        int mask; // 0: always shown
    };

    QWidget* build_cmos_area_content();
    QWidget* build_blob_area_content();
    void rebuild_cmos_rows();
    void follow_smoothing();

    QComboBox* shutter_;
    QSpinBox* single_slope_;
    QSpinBox* dual_slope_;
    QSpinBox* triple_slope_;
    QSpinBox* frame_count_;
    QSpinBox* analog_gain_;
    QDoubleSpinBox* digital_gain_;
    QSpinBox* black_offset_;
    QSpinBox* black_cal_offset_;
    QSpinBox* shift1_;
    QPushButton* mask1_;
    QSpinBox* shift2_;
    QPushButton* mask2_;
    QPushButton* smooth_;
    QSpinBox* white_pixel_min_;

    QSpinBox* dif_min_top_;
    QComboBox* upscaling_;
    QSpinBox* dif_min_bottom_;
    QDoubleSpinBox* z_scale_;
    QLabel* z_scale_label_;
    QLineEdit* blob_algo_;

    PanelCameraROI* roi_;
    FoldableArea* cmos_area_;
    FoldableArea* blob_area_;
    FoldableArea* roi_area_;
    QWidget* cmos_content_;
    QGridLayout* cmos_grid_;
    std::vector<CmosRow> cmos_rows_;

    CameraParams shown_params_;
    CameraParams applied_params_;
    int features_ = ~0;
    int previous_features_ = ~0;
    bool dirty_ = true;
    bool updating_ = true;
    std::vector<QLabel*> left_labels_;
    std::vector<QLabel*> right_labels_;
};
