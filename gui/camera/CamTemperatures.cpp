/*
 * Shows the temperatures and fan speed of the camera head and lets the user set the speed.
 * Readings arrive from the temperature provider, which the window starts on creation and stops on
 * destruction. Device events arrive through Tdc::cmd and are dispatched to the on_... handlers,
 * which read the speed and switch the Set button.
 */
#include "camera/CamTemperatures.h"

#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "tdc/TemperatureProvider.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLineEdit* read_only_edit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

// A reading of exactly 0.0 means the head told nothing.
QString temperature_text(double value) {
    // Only an exact zero is replaced: 0.04 still shows as 0.0 with its unit, and 41.26 as 41.3.
    if (value == 0.0) return QStringLiteral("---");
    return QString::number(value, 'f', 1) + QStringLiteral(" \u00B0C");
}

} // namespace

CamTemperatures::CamTemperatures(AppMediator* mediator, QWidget* parent)
    : QWidget(parent),
      mediator_(mediator),
      fpga_(read_only_edit(this)),
      cmos_(read_only_edit(this)),
      fan_speed_(read_only_edit(this)),
      fan_speed_box_(new QSpinBox(this)),
      set_(new QPushButton(QStringLiteral("Set"), this)) {
    setStyleSheet(QStringLiteral("QLineEdit:read-only{background: palette(window);}"));
    setWindowTitle(QStringLiteral("Tessel2Vantorix Temperatures"));
    fan_speed_->setMaximumWidth(6 * QFontMetrics(fan_speed_->font()).averageCharWidth());
    // The box limits what can be sent; setValue() also clamps a speed read from the device to this
    // range.
    fan_speed_box_->setRange(0, 255);
    fan_speed_box_->setValue(255);
    fan_speed_box_->setSingleStep(5);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Temperatures"), this));
    auto* note = new QLabel(QStringLiteral("(no updates during measurements)"), this);
    QFont small = font();
    // pointSizeF() is -1 for a font sized in pixels; the test keeps the new size above zero.
    if (small.pointSizeF() > 2) small.setPointSizeF(small.pointSizeF() - 2);
    note->setFont(small);
    layout->addWidget(note);
    auto add_row = [&](const QString& label, std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, this));
        for (QWidget* widget : widgets) row->addWidget(widget);
        layout->addLayout(row);
    };
    add_row(QStringLiteral("FPGA"), {fpga_});
    add_row(QStringLiteral("CMOS"), {cmos_});
    add_row(QStringLiteral("fan speed"), {fan_speed_box_, set_, fan_speed_});

    TemperatureProvider* provider = tdc()->temperature_provider();
    // Connected before start(), so that no reading is missed.
    connect(provider, &TemperatureProvider::newValue, this, &CamTemperatures::slotNewValues);
    // Queued, so the handlers run from this window's event loop and not inside the code that emits
    // the event.
    connect(tdc(), &Tdc::cmd, this, &CamTemperatures::slot_hevent, Qt::QueuedConnection);
    // clicked carries a bool, so the overload has to be named.
    connect(set_, &QPushButton::clicked, this, qOverload<bool>(&CamTemperatures::slot_fanspeed_apply));
    provider->start();

    // A device that is already open may send no further connected event, so its speed is taken
    // here and the first connection counts as done.
    if (tdc()->device_handle()) {
        const unsigned speed = read_fan_speed();
        first_connect_ = false;
        fan_speed_box_->setValue(int(speed));
    } else {
        set_->setEnabled(false);
    }
}

// Balances the start() in the constructor; the mediator and its Tdc must still exist at this
// point.
CamTemperatures::~CamTemperatures() { tdc()->temperature_provider()->stop(); }

Tdc* CamTemperatures::tdc() const { return mediator_->tdc(); }

void CamTemperatures::slotNewValues(Temperatures value) {
    fpga_->setText(temperature_text(value.fpga));
    cmos_->setText(temperature_text(value.cmos));
}

// Double dispatch: the event calls the handler for its own type on this acceptor.
void CamTemperatures::slot_hevent(pHEvent event) { event->accept(*this); }

void CamTemperatures::slot_fanspeed_apply(bool) { slot_fanspeed_apply(); }

void CamTemperatures::slot_fanspeed_apply() {
    tdc()->set_fan_speed(fan_speed_box_->value());
    // Reads the speed back, so the field shows what the device reports rather than what was asked
    // for.
    read_fan_speed();
}

unsigned CamTemperatures::read_fan_speed() {
    const unsigned speed = tdc()->get_fan_speed();
    fan_speed_->setText(QString::number(speed));
    return speed;
}

void CamTemperatures::on_connected(const HEventConnected&) {
    const unsigned speed = read_fan_speed();
    if (first_connect_) {
        // The first device tells the speed to start from.
        first_connect_ = false;
        fan_speed_box_->setValue(int(speed));
    } else {
        // A reconnected device gets the speed the user chose.
        tdc()->set_fan_speed(fan_speed_box_->value());
        // If the user chose 120 and the device came back with 255, 120 is sent and the field is
        // refreshed from the device.
        read_fan_speed();
    }
    set_->setEnabled(true);
}

// Keeps the user from changing the fan speed through this window during a measurement.
void CamTemperatures::on_measurement_started(const HEventMeasurementStarted&) { set_->setEnabled(false); }

void CamTemperatures::on_measurement_finished(const HEventMeasurementFinished&) { set_->setEnabled(true); }
