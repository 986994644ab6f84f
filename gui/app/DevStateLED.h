#pragma once
// The round lamp that shows the measurement state.

#include <QWidget>

class DevStateLED : public QWidget {
    Q_OBJECT
public:
    // Any int is a state: the ones not named paint grey.
    enum State : int { Off = 0, Measuring = 1, Idle = 2 };

    explicit DevStateLED(QWidget* parent = nullptr);
    int state() const { return state_; }

public slots:
    void setState(DevStateLED::State state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int state_ = 0;
};
