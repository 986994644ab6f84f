#include "hdf5/RecordingStopProgress.h"

#include "hdf5/HDF5CamStream.h"

#include <QCloseEvent>
#include <QLocale>

#include <algorithm>
#include <climits>

RecordingStopProgress::RecordingStopProgress(HDF5CamStream& recorder, QWidget* parent)
    : QProgressDialog(parent), recorder_(recorder) {
    setWindowTitle(QStringLiteral("HDF5 Recording"));
    setCancelButtonText(QStringLiteral("Stop writing"));
    setWindowModality(Qt::WindowModal);
    setMinimumDuration(0);
    // The bar moves with the recorder, not with setValue: reaching the end
    // must neither hide the dialog nor reset it.
    setAutoClose(false);
    setAutoReset(false);
    // The base's cancel would hide the dialog at once, while the worker still
    // writes.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &RecordingStopProgress::cut_short);
    timer_.setInterval(poll_ms);
    connect(&timer_, &QTimer::timeout, this, &RecordingStopProgress::poll);
}

int RecordingStopProgress::exec() {
    poll();
    if (recorder_.stopped()) return Accepted;
    timer_.start();
    const int result = QDialog::exec();
    timer_.stop();
    return result;
}

void RecordingStopProgress::cut_short() {
    if (cut_short_) return;
    cut_short_ = true;
    recorder_.cut_stop_short();
    poll();
}

void RecordingStopProgress::reject() { cut_short(); }

void RecordingStopProgress::closeEvent(QCloseEvent* event) {
    if (recorder_.stopped()) {
        QProgressDialog::closeEvent(event);
        return;
    }
    event->ignore();
    cut_short();
}

void RecordingStopProgress::poll() {
    if (recorder_.stopped()) {
        done(Accepted);
        return;
    }
    const uint64_t total = recorder_.stop_frames_total();
    const uint64_t written = std::min(recorder_.stop_frames_written(), total);
    const QLocale locale;
    if (cut_short_) {
        setLabelText(QStringLiteral("Stopping: the frame in hand is written and the file closed…"));
    } else if (total == 0) {
        setLabelText(QStringLiteral("Writing the frames that were waiting…"));
    } else {
        setLabelText(QStringLiteral("Writing the frames that were waiting: %1 of %2")
                         .arg(locale.toString(qulonglong(written)))
                         .arg(locale.toString(qulonglong(total))));
    }
    // A bar of ints: very long stops are shown in proportion.
    const uint64_t scale = total / INT_MAX + 1;
    setMaximum(int(total / scale));
    setValue(int(written / scale));
}
