/*
 * Declares the temperature window, which is both a widget and an acceptor of device events. Queued
 * events enter through slot_hevent and come back as the private on_... overrides, while readings
 * enter through slotNewValues.
 */
#pragma once
// The small window of the camera head's temperatures and fan speed.

#include "tdc/HEvent.h"
#include "tdc/Temperatures.h"

#include <QWidget>

class AppMediator;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Tdc;

class CamTemperatures : public QWidget, public HEventAcceptorBase {
    Q_OBJECT
public:
    explicit CamTemperatures(AppMediator* mediator, QWidget* parent = nullptr);
    // Gives up its claim on the temperature updates.
    ~CamTemperatures() override;

    // These accessors refer to child widgets, so the references end with the window.
    const QLineEdit& fpga_edit() const { return *fpga_; }
    const QLineEdit& cmos_edit() const { return *cmos_; }
    const QLineEdit& fan_speed_edit() const { return *fan_speed_; }
    QSpinBox& fan_speed_box() const { return *fan_speed_box_; }
    QPushButton& set_button() const { return *set_; }

public slots:
    void slotNewValues(Temperatures value);

private slots:
    void slot_hevent(pHEvent event);
    void slot_fanspeed_apply(bool checked);
    void slot_fanspeed_apply();

private:
    void on_connected(const HEventConnected& event) override;
    void on_measurement_started(const HEventMeasurementStarted& event) override;
    void on_measurement_finished(const HEventMeasurementFinished& event) override;
    unsigned read_fan_speed();
    Tdc* tdc() const;

    // Not owned; the destructor still reaches the Tdc through it.
    AppMediator* mediator_;
    // True until a device's speed has been copied into the box; afterwards the box's value wins on
    // each reconnection.
    bool first_connect_ = true;
    QLineEdit* fpga_;
    QLineEdit* cmos_;
    QLineEdit* fan_speed_;
    QSpinBox* fan_speed_box_;
    QPushButton* set_;
};
