// The exposure and frame-count fields of the main tool bar.
#pragma once

#include <QWidget>

class QSpinBox;

class PanelExposureAndFrames : public QWidget {
    Q_OBJECT
public:
    explicit PanelExposureAndFrames(QWidget* parent = nullptr);

    // The panel's width with the widest values both boxes can hold: the
    // room a window keeps for it so that no value pushes a neighbour out.
    int widest_width() const;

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
