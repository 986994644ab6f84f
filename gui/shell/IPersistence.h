#pragma once
// An object whose settings are loaded at start and saved at close.

#include <QSettings>
#include <QString>

class IPersistence {
public:
    virtual ~IPersistence() = default;
    // Each key is prefix + the object's own key name.
    virtual void save(QSettings& store, const QString& prefix) = 0;
    virtual void load(QSettings& store, const QString& prefix) = 0;
};
