#include "hdf5/RecordingOpen.h"

#include <QMetaObject>

#include <chrono>
#include <memory>

namespace {

// What a progress dialog can show; each event crosses to the window's
// thread.
constexpr std::chrono::milliseconds progress_interval{50};

} // namespace

RecordingOpen::RecordingOpen(const QString& path, QObject* parent) : QObject(parent), path_(path) {}

RecordingOpen::~RecordingOpen() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void RecordingOpen::cancel() { cancel_ = true; }

void RecordingOpen::start() {
    if (thread_.joinable()) return;
    const std::string path = path_.toUtf8().toStdString();
    RecordingGaps gaps = RecordingGaps::known_for(path);
    thread_ = std::thread([this, path, gaps = std::move(gaps)] {
        auto file = std::make_shared<HDF5InputFile>();
        auto last = std::chrono::steady_clock::now() - progress_interval;
        const auto told = [this, &last](HDF5InputFile::OpenStep step, uint64_t done, uint64_t total) {
            const auto now = std::chrono::steady_clock::now();
            if (done != total && now - last < progress_interval) return;
            last = now;
            // Dropped with this object when it goes first.
            QMetaObject::invokeMethod(
                this, [this, step, done, total] { emit progress(step, done, total); }, Qt::QueuedConnection);
        };
        const bool opened = file->open(path, gaps, told, &cancel_);
        if (!opened && cancel_) file.reset();
        QMetaObject::invokeMethod(
            this,
            [this, file] {
                // The thread has done its work; it ends at once.
                if (thread_.joinable()) thread_.join();
                file_ = file;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}
