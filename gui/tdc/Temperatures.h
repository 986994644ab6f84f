#pragma once
// The camera head's two temperatures in degrees Celsius.

#include <QMetaType>

struct Temperatures {
    double fpga = 0.0; // the first the library reports
    double cmos = 0.0;
};

Q_DECLARE_METATYPE(Temperatures)
