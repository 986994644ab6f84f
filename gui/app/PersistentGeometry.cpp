/*
 * Stores a window's position and size as four integers under a prefix and puts them back as one
 * rectangle. Without a window or a store, both directions do nothing.
 */
#include "app/PersistentGeometry.h"

#include <QRect>
#include <QWidget>

#include <climits>

namespace {
const char* const keys[4] = {"geometry_x", "geometry_y", "geometry_width", "geometry_height"};
// Equals the default text "-2147483647" in load_geometry; change both together, or missing keys
// would be taken for coordinates.
constexpr int absent = INT_MIN + 1;
} // namespace

void PersistentGeometry::save_geometry(QSettings* store, const QString& prefix) const {
    if (!window_ || !store) return;
    const QRect rect = window_->geometry();
    const int values[4] = {rect.x(), rect.y(), rect.width(), rect.height()};
    for (int i = 0; i < 4; ++i) store->setValue(prefix + keys[i], values[i]);
}

void PersistentGeometry::load_geometry(QSettings* store, const QString& prefix) {
    if (!window_ || !store) return;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = store->value(prefix + keys[i], QStringLiteral("-2147483647")).toInt();
        if (values[i] == absent) return;
    }
    window_->setGeometry(QRect(values[0], values[1], values[2], values[3]));
}
