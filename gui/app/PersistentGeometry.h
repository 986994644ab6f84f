#pragma once
// Saves and restores the geometry of the window it serves.

#include <QSettings>
#include <QString>

class QWidget;

class PersistentGeometry {
public:
    explicit PersistentGeometry(QWidget* window) : window_(window) {}

    void save_geometry(QSettings* store, const QString& prefix) const;
    // Applied only when all four keys are present.
    void load_geometry(QSettings* store, const QString& prefix);

private:
    QWidget* window_;
};
