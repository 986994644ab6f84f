#pragma once
// The viewer's open of a recording, on a thread of its own. Listing and
// describing the members of a file of millions of frames takes minutes; on
// the window's thread the program would neither repaint nor take input
// meanwhile. The open takes HDF5's process-wide lock in short slices
// (HDF5InputFile::open), so a recording in the same program keeps flushing.
// Progress and the end are told on the thread that owns this object.

#include "hdf5/HDF5InputFile.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class RecordingOpen : public QObject {
    Q_OBJECT
public:
    explicit RecordingOpen(const QString& path, QObject* parent = nullptr);
    // Cancels an open still running and joins its thread.
    ~RecordingOpen() override;
    RecordingOpen(const RecordingOpen&) = delete;
    RecordingOpen& operator=(const RecordingOpen&) = delete;

    // Opens with what the last check of the path found unreadable
    // (RecordingGaps::known_for); `finished` follows exactly once.
    void start();
    // From the owning thread: the open ends between two slices and
    // `finished` tells it was cancelled.
    void cancel();

    // Once finished: the file, open unless it could not be read; null when
    // the open was cancelled.
    const pHDF5InputFile& file() const { return file_; }
    bool was_cancelled() const { return file_ == nullptr; }

signals:
    // A few times a second at most, and at each step's end.
    void progress(HDF5InputFile::OpenStep step, quint64 done, quint64 total);
    void finished();

private:
    QString path_;
    pHDF5InputFile file_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};
