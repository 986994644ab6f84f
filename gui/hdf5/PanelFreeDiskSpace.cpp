/*
 * Shows the free room on the volume of a chosen path as text and as a bar. setReferencePath()
 * reduces the path to a folder and keeps it; refresh(), also run by the timer, asks the system
 * anew and shows either the sizes or words saying why there are none. The sizes, the bar's value
 * and the folder walk are worked out in free functions that touch no widget.
 */
#include "hdf5/PanelFreeDiskSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {

// Shared by the bar's maximum and free_space_bar_value(), which must agree for a wholly free
// volume to fill the bar.
constexpr int bar_range = 256;

} // namespace

// Units are decimal, with three significant digits: 1234567 gives "1.23 MB".
QString format_byte_size(int64_t n) {
    if (n == 1) return QStringLiteral("1 Byte");
    if (n < 1000) return QStringLiteral("%1 Bytes").arg(n);
    const auto scaled = [n](double unit, const char* name) {
        return QStringLiteral("%1 ").arg(double(n) / unit, 0, 'g', 3) + QLatin1String(name);
    };
    if (n < 1000000) return scaled(1e3, "kB");
    if (n < 1000000000) return scaled(1e6, "MB");
    if (n < 1000000000000) return scaled(1e9, "GB");
    return scaled(1e12, "TB");
}

int free_space_bar_value(int64_t free_bytes, int64_t total_bytes) {
    // No valid volume reports a negative total; a volume of no bytes has
    // nothing free to show.
    if (total_bytes < 0) total_bytes = 1;
    if (total_bytes == 0) return 0;
    double x = double(free_bytes) / double(total_bytes);
    if (x < 0) x = 0;
    if (x > 1) x = 1;
    // Adding 0.5 rounds to the nearest step: one third free is 85.33 and shows as 85.
    return int(x * bar_range + 0.5);
}

// The text after the last slash is taken as a file name: "/data/run/x.h5" gives "/data/run", and
// so does "/data/run/". A bare name stands for the current folder.
QString nearest_existing_folder(const QString& path) {
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    QString folder;
    if (cut < 0)
        folder = QDir::currentPath();
    else if (cut == 0)
        folder = QStringLiteral("/");
    else
        folder = path.left(cut);
    return walk_to_existing_folder(
        QFileInfo(folder).absoluteFilePath(), [](const QString& f) { return QFileInfo::exists(f); },
        [](const QString& f) { return QFileInfo(f).absolutePath(); });
}

// Climbs until a folder exists: from "/data/a/b" with only "/data" present it returns "/data". It
// also stops at a name of two characters or fewer, or where the parent is the folder itself, so
// the result is not certain to exist.
QString walk_to_existing_folder(QString folder, const std::function<bool(const QString&)>& exists,
                                const std::function<QString(const QString&)>& parent) {
    while (!exists(folder) && folder.size() > 2) {
        const QString up = parent(folder);
        if (up == folder) break;
        folder = up;
    }
    return folder;
}

PanelFreeDiskSpace::PanelFreeDiskSpace(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), bar_(new QProgressBar(this)) {
    bar_->setOrientation(Qt::Horizontal);
    bar_->setRange(0, bar_range);
    // The value is the free share, so the filled part grows from the far end.
    bar_->setInvertedAppearance(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    connect(&timer_, &QTimer::timeout, this, &PanelFreeDiskSpace::refresh);
}

// A negative interval leaves the timer as it was; 0 stops it.
void PanelFreeDiskSpace::set_refresh_interval(int ms) {
    if (ms < 0) return;
    if (ms == 0) {
        timer_.stop();
        return;
    }
    timer_.start(ms);
}

void PanelFreeDiskSpace::setReferencePath(QString path) {
    // The folder is fixed here: if a deeper one is created later, it is not picked up until the
    // path is set again.
    reference_ = nearest_existing_folder(path);
    refresh();
}

void PanelFreeDiskSpace::refresh() {
    // Sizes of -1 would read as a volume of -1 bytes: words say what is
    // known instead.
    const QString heading = QStringLiteral("Disk usage: ");
    // Emptied first, so that the early returns below leave no old value beside their text.
    bar_->setValue(0);
    if (!reference_.isEmpty() && !QFileInfo::exists(reference_)) {
        // Removed since it was chosen, perhaps during a recording.
        label_->setText(heading + QStringLiteral("folder does not exist"));
        return;
    }
    const QStorageInfo volume(reference_);
    if (reference_.isEmpty() || !volume.isValid() || volume.bytesAvailable() < 0 || volume.bytesTotal() < 0) {
        label_->setText(heading + QStringLiteral("unknown"));
        return;
    }
    // This is the room open to the current user, which can be less than all free bytes.
    const int64_t free_bytes = volume.bytesAvailable();
    const int64_t total_bytes = volume.bytesTotal();
    label_->setText(heading + QStringLiteral("Free ") + format_byte_size(free_bytes) + QStringLiteral(" / ") +
                    format_byte_size(total_bytes));
    bar_->setValue(free_space_bar_value(free_bytes, total_bytes));
}
