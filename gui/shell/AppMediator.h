#pragma once
// What the program's parts share: the device controller, the file dialogs
// and the per-user settings with the objects saved in them.

#include "shell/FileDlgHelper.h"
#include "shell/IPersistence.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class Tdc;

class AppMediator : public QObject {
    Q_OBJECT
public:
    explicit AppMediator(QObject* parent = nullptr);
    ~AppMediator() override;

    const QString& organisation() const;
    const QString& application() const;
    Tdc* tdc() const;
    FileDlgHelper* fileDlgHelper() const;
    bool first_start() const;

    // The object must outlive the last save_settings.
    void register_persistence(IPersistence* object, const QString& prefix);
    void load_settings();
    void save_settings();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
