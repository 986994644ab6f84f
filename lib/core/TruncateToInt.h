#pragma once

#include <climits>
#include <cmath>

// Truncation toward zero; values beyond the int range are limited to it and
// NaN gives 0, as a plain conversion of them would be undefined.
inline int truncate_to_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483649.0) return INT_MIN;
    return static_cast<int>(value);
}
