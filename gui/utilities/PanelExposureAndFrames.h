// The exposure and frame-count fields of the main tool bar.
#pragma once

#include <QWidget>

class QSpinBox;

class PanelExposureAndFrames : public QWidget {
    Q_OBJECT
public:
    explicit PanelExposureAndFrames(QWidget* parent = nullptr);

public slots:
    // A value of 0 or below leaves its box as it is.
    void slot_update_exposure_and_frames(int exposure, int frames);

signals:
    // The value that did not change is sent as 0.
    void valuesChanged(int exposure, int frames);

private slots:
    void valueChanged(int value);

private:
    QSpinBox* exposure_;
    QSpinBox* frames_;
};
