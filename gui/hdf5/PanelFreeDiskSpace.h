#pragma once
// The free and total space of the volume that will receive a recording, as
// text and as a bar that fills from the right, refreshed by a timer.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;

// "1 Byte", "%1 Bytes", then kB, MB, GB and TB with three significant digits.
QString format_byte_size(int64_t n);

// The bar's value (0 to 256) for that much free space of that total.
int free_space_bar_value(int64_t free_bytes, int64_t total_bytes);

// Walks up from folder while exists says no and the folder is longer than
// two characters; a folder that is its own parent (the root of a missing
// drive) ends the walk there.
QString walk_to_existing_folder(QString folder, const std::function<bool(const QString&)>& exists,
                                const std::function<QString(const QString&)>& parent);

// The absolute path of the nearest existing folder of the path's folder part
// (the current folder for a bare name).
QString nearest_existing_folder(const QString& path);

class PanelFreeDiskSpace : public QWidget {
    Q_OBJECT
public:
    explicit PanelFreeDiskSpace(QWidget* parent = nullptr);

    // 0 stops the timer, a positive period (ms) starts it, a negative one
    // changes nothing.
    void set_refresh_interval(int ms);

    const QLabel& text_label() const { return *label_; }
    const QProgressBar& bar() const { return *bar_; }
    const QString& reference_folder() const { return reference_; }
    const QTimer& refresh_timer() const { return timer_; }

public slots:
    void setReferencePath(QString path);
    void refresh();

private:
    QLabel* label_;
    QProgressBar* bar_;
    QTimer timer_;
    QString reference_;
};
