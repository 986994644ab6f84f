/*
 * Keeps the shared objects in a private struct and hands one settings store to the registered
 * objects in turn. Registration has to come before load_settings, since an object added later
 * misses that load. The constructor registers the file dialog helper itself, so it comes first in
 * both passes.
 */
#include "shell/AppMediator.h"

#include "tdc/Tdc.h"

#include <QSettings>

struct AppMediator::Private {
    QString organisation = QStringLiteral("Vorland Quistek GmbH");
    QString application = QStringLiteral("tessel2vantorix");
    Tdc* tdc = nullptr; // child of the mediator
    FileDlgHelper file_dlg_helper;
    bool first_start = true;
    // Non-owning pointers with their key prefixes. Two objects with the same key names need
    // different prefixes, or the later save overwrites the earlier one.
    std::vector<std::pair<IPersistence*, QString>> persistence;
};

AppMediator::AppMediator(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {
    d_->tdc = new Tdc(this);
    // The address stays valid because Private lives on the heap as long as the mediator.
    d_->persistence.emplace_back(&d_->file_dlg_helper, QStringLiteral("filedlg/"));
}

AppMediator::~AppMediator() = default;

const QString& AppMediator::organisation() const { return d_->organisation; }
const QString& AppMediator::application() const { return d_->application; }
Tdc* AppMediator::tdc() const { return d_->tdc; }
FileDlgHelper* AppMediator::fileDlgHelper() const { return &d_->file_dlg_helper; }
bool AppMediator::first_start() const { return d_->first_start; }

void AppMediator::register_persistence(IPersistence* object, const QString& prefix) {
    d_->persistence.emplace_back(object, prefix);
}

void AppMediator::load_settings() {
    QSettings store(d_->organisation, d_->application);
    d_->first_start = store.value(QStringLiteral("first_start"), true).toBool();
    for (auto& entry : d_->persistence) entry.first->load(store, entry.second);
}

void AppMediator::save_settings() {
    QSettings store(d_->organisation, d_->application);
    // The next load reads false from here on; the member keeps its value, so first_start() still
    // answers for the current run.
    store.setValue(QStringLiteral("first_start"), false);
    for (auto& entry : d_->persistence) entry.first->save(store, entry.second);
    store.sync();
}
