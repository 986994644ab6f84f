#pragma once
// The "2D Buffers" page: describes a live x-y image (region, binning, frame
// range, pixel format, data source) and asks for it with "Create".

#include "image/PipeImage2d.h"
#include "shell/IPersistence.h"

#include <QWidget>

class PanelRoiBinning;
class QComboBox;
class QPushButton;

class PanelNewImage : public QWidget, public IPersistence {
    Q_OBJECT
public:
    explicit PanelNewImage(QWidget* parent = nullptr);

    // The record "Create" sends, without sending it.
    void get_params(PipeImage2dParamsPOD& params) const;
    void set_create_enabled(bool enabled);
    bool create_enabled() const;
    PanelRoiBinning* roi_panel() const { return roi_; }

    void save(QSettings& store, const QString& prefix) override;
    void load(QSettings& store, const QString& prefix) override;

signals:
    void create_image(PipeImage2dParamsPOD params);

public slots:
    // Taken only while the automatic region box is checked.
    void use_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize);
    void setFrames(int frames);

private slots:
    void _create_slot();

private:
    PanelRoiBinning* roi_;
    QComboBox* pixel_format_;
    QComboBox* colour_map_;
    QComboBox* data_source_;
    QPushButton* create_;
};
