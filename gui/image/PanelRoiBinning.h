#pragma once
// Region, frame range and binning of a new x-y image. The boxes show binned
// units; the panel also keeps the unbinned values, so that a new binning
// factor rescales the boxes instead of changing the region.

#include "image/PipeImage2d.h"

#include <QSettings>
#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QSpinBox;

class PanelRoiBinning : public QWidget {
    Q_OBJECT
public:
    // What the image record's 16-bit fields hold: sizes are unsigned, offsets
    // signed.
    static constexpr int max_size = 65535;
    static constexpr int max_offset = 32767;

    explicit PanelRoiBinning(QWidget* parent = nullptr);

    void fill_params(PipeImage2dParamsPOD& params) const;
    void save(QSettings& store, const QString& prefix) const;
    void load(QSettings& store, const QString& prefix);

    bool auto_roi() const;
    // Through the boxes' own change handling, as if typed.
    void set_offset_x(int value);
    void set_size_x(int value);
    void set_offset_y(int value);
    void set_size_y(int value);

    // The unbinned values.
    int64_t cxo() const { return cxo_; }
    int64_t cyo() const { return cyo_; }
    int64_t cto() const { return cto_; }
    int64_t cxs() const { return cxs_; }
    int64_t cys() const { return cys_; }
    int64_t cts() const { return cts_; }

private slots:
    void on_xo(int value);
    void on_yo(int value);
    void on_to(int value);
    void on_xs(int value);
    void on_ys(int value);
    void on_ts(int value);
    void on_bx(int index);
    void on_by(int index);
    void on_bt(int index);

private:
    static int64_t factor_of(const QComboBox* box);
    // Shows the unbinned offset and size at the given factor; a negative
    // size leaves its box as it is.
    static void rescale(QSpinBox* offset_box, QSpinBox* size_box, int64_t offset, int64_t size, int64_t factor);

    QSpinBox* offset_x_;
    QSpinBox* offset_y_;
    QSpinBox* frame_offset_;
    QSpinBox* size_x_;
    QSpinBox* size_y_;
    QSpinBox* frames_;
    QComboBox* binning_x_;
    QComboBox* binning_y_;
    QComboBox* binning_t_;
    QCheckBox* auto_roi_;

    int64_t cxo_ = 0;
    int64_t cyo_ = 0;
    int64_t cto_ = 0;
    int64_t cxs_ = 0;
    int64_t cys_ = 0;
    int64_t cts_ = 0;
};
