#include "hdf5/PanelOutputFile.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

PanelOutputFile::PanelOutputFile(Browse browse, QWidget* parent)
    : QWidget(parent),
      path_(new QLineEdit(this)),
      browse_button_(new QToolButton(this)),
      status_(new QLabel(this)),
      browse_(std::move(browse)),
      folder_writable_([](const QString& folder) { return QFileInfo(folder).isWritable(); }) {
    path_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    browse_button_->setText(QStringLiteral("..."));

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("output location:"), this));
    row->addWidget(path_);
    row->addWidget(browse_button_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(status_);

    connect(browse_button_, &QToolButton::clicked, this, &PanelOutputFile::_bu_fpath_clicked);
    connect(path_, &QLineEdit::textChanged, this, &PanelOutputFile::_le_fpath_changed);
    // Enter or leaving the field (Tab) ends the typing: no need to wait.
    connect(path_, &QLineEdit::editingFinished, this, [this] {
        if (typing_timer_.isActive()) _le_fpath_changed_delayed();
    });
    connect(&typing_timer_, &QTimer::timeout, this, &PanelOutputFile::_le_fpath_changed_delayed);
}

QString PanelOutputFile::filePath() const { return path_->text(); }

void PanelOutputFile::setFilePath(QString path) { path_->setText(path); }

void PanelOutputFile::setCheckEnabled(bool enabled) {
    check_enabled_ = enabled;
    update_status();
}

void PanelOutputFile::setOverwrite(bool overwrite) {
    overwrite_ = overwrite;
    update_status();
}

void PanelOutputFile::set_folder_writable_check(FolderWritable check) {
    folder_writable_ = std::move(check);
    update_status();
}

void PanelOutputFile::update_status() {
    // An emptied status keeps its last colour.
    if (!check_enabled_) {
        status_->clear();
        return;
    }
    const QString path = filePath();
    if (path.isEmpty()) {
        status_->clear();
        usable_ = false;
        return;
    }
    // No file can be written over a folder, "overwrite" or not: the start
    // would only fail with "Is a directory".
    if (QFileInfo(path).isDir()) {
        status_->setText(QStringLiteral("path is a folder"));
        status_->setStyleSheet(QStringLiteral("color: #800000;"));
        usable_ = false;
        return;
    }
    if (QFileInfo::exists(path)) {
        if (overwrite_) {
            status_->setText(QStringLiteral("file exists, will be overwritten"));
            status_->setStyleSheet(QStringLiteral("color: #606000;"));
            usable_ = true;
        } else {
            status_->setText(QStringLiteral("file exists"));
            status_->setStyleSheet(QStringLiteral("color: #800000;"));
            usable_ = false;
        }
        return;
    }
    // The recorder does not make folders: a file there cannot be created.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        status_->setText(QStringLiteral("folder does not exist"));
        status_->setStyleSheet(QStringLiteral("color: #800000;"));
        usable_ = false;
        return;
    }
    // Said now rather than by a failed create at the tick.
    if (!folder_writable_ || !folder_writable_(folder)) {
        status_->setText(QStringLiteral("folder is not writable"));
        status_->setStyleSheet(QStringLiteral("color: #800000;"));
        usable_ = false;
        return;
    }
    status_->setText(QStringLiteral("new file will be created"));
    status_->setStyleSheet(QStringLiteral("color: #008000;"));
    usable_ = true;
}

void PanelOutputFile::_bu_fpath_clicked(bool) {
    if (!browse_) return;
    const QString chosen = browse_(this);
    if (chosen.isEmpty()) return;
    path_->setText(chosen);
    emit filepath_changed();
}

// The status follows every edit at once (a stale "file exists" would
// contradict the path shown); the owner hears of it after the delay.
void PanelOutputFile::_le_fpath_changed(QString) {
    update_status();
    typing_timer_.start(typing_delay_ms);
}

void PanelOutputFile::_le_fpath_changed_delayed() {
    update_status();
    emit filepath_changed_delayed();
    typing_timer_.stop();
}
