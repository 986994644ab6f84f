#pragma once
// Counts the reports a measurement cycle waits for: one from the device when
// its measurement has ended and one from every open image window when it has
// drawn. A sequence starts its next measurement only at zero.

#include <QObject>

class Counter : public QObject {
    Q_OBJECT
public:
    explicit Counter(QObject* parent = nullptr) : QObject(parent) {}

    int max() const { return max_; }
    int counter() const { return counter_; }

    // A new participant that has not reported yet.
    void inc();
    void reset();
    // Starts the next cycle: every participant reports again.
    void rearm();

signals:
    void zero();

public slots:
    // A participant leaves; its report of the running cycle counts as given.
    void dec_max();
    void dec_counter();

private:
    void count_down();

    int max_ = 0;
    int counter_ = 0;
};
