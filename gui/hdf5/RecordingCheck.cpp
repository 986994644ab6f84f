#include "hdf5/RecordingCheck.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

const char* const checking_program_name = "tessel2vantorix_check_recording";

// The checking program's last line on standard error; its reader may have
// written console lines before it.
QString last_line(const QByteArray& text) {
    const QStringList lines = QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString trimmed = line->trimmed();
        // A damaged file may make the child write anything: keep it short.
        if (!trimmed.isEmpty()) return trimmed.left(300);
    }
    return QString();
}

} // namespace

RecordingCheck::RecordingCheck(const QString& path, QObject* parent)
    : QObject(parent),
      path_(path),
      program_(checking_program()),
      time_limit_ms_(time_limit_for(QFileInfo(path).size())) {
    limit_.setSingleShot(true);
    connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &RecordingCheck::on_process_finished);
    connect(&process_, &QProcess::errorOccurred, this, &RecordingCheck::on_process_error);
    connect(&limit_, &QTimer::timeout, this, &RecordingCheck::on_time_limit);
}

RecordingCheck::~RecordingCheck() {
    // Gone with its owner (the program closing): the child goes too, and
    // nothing is reported to an object half destroyed.
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
    restore_cursor();
}

void RecordingCheck::set_command(const QString& program, const QStringList& arguments) {
    program_ = program;
    arguments_ = arguments;
}

QString RecordingCheck::checking_program() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(checking_program_name));
}

int RecordingCheck::time_limit_for(qint64 file_bytes) {
    constexpr qint64 floor_ms = 10000;
    constexpr qint64 bytes_per_ms = 20000; // 20 MB/s
    return int(std::min<qint64>(floor_ms + std::max<qint64>(file_bytes, 0) / bytes_per_ms, INT_MAX));
}

void RecordingCheck::start() {
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    busy_cursor_ = true;
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(program_, arguments_ + QStringList{path_}, QIODevice::ReadOnly);
    limit_.start(time_limit_ms_);
}

void RecordingCheck::on_process_finished(int exit_code, QProcess::ExitStatus status) {
    limit_.stop();
    if (timed_out_) {
        report({Outcome::timed_out, QStringLiteral("%1 s").arg((time_limit_ms_ + 999) / 1000), {}});
    } else if (status == QProcess::CrashExit) {
        report({Outcome::crashed, QString(), {}});
    } else if (exit_code == 0) {
        // The reader's console lines come before the gaps and are skipped.
        const QByteArray output = process_.readAllStandardOutput();
        report({Outcome::passed, QString(), RecordingGaps::from_text(output.toStdString())});
    } else {
        QString detail = last_line(process_.readAllStandardError());
        if (detail.isEmpty()) detail = QStringLiteral("exit code %1").arg(exit_code);
        report({Outcome::reported_error, detail, {}});
    }
}

void RecordingCheck::on_process_error(QProcess::ProcessError error) {
    // Every other error is followed by `finished`.
    if (error != QProcess::FailedToStart) return;
    limit_.stop();
    report({Outcome::not_started,
            QDir::toNativeSeparators(program_) + QStringLiteral(": ") + process_.errorString(),
            {}});
}

void RecordingCheck::on_time_limit() {
    timed_out_ = true;
    process_.kill();
}

void RecordingCheck::report(const Result& result) {
    if (reported_) return;
    reported_ = true;
    // Before the report, which may show a message box.
    restore_cursor();
    if (result.outcome == Outcome::passed) {
        // The readers that the report opens leave the gaps alone.
        RecordingGaps::remember(path_.toUtf8().toStdString(), result.gaps);
        const QString gaps = recording_gaps_message(path_, result);
        // Once, after the viewer has opened; this object may be gone by
        // then.
        if (!gaps.isEmpty())
            QTimer::singleShot(0, qApp,
                               [gaps] { QMessageBox::information(nullptr, QStringLiteral("Open HDF5 file"), gaps); });
    }
    emit finished(result);
}

void RecordingCheck::restore_cursor() {
    if (!busy_cursor_) return;
    busy_cursor_ = false;
    QGuiApplication::restoreOverrideCursor();
}

QString recording_check_message(const QString& path, const RecordingCheck::Result& result) {
    const QString file = QDir::toNativeSeparators(path);
    QString reason;
    switch (result.outcome) {
    case RecordingCheck::Outcome::passed: return QString();
    case RecordingCheck::Outcome::not_started:
        return QStringLiteral("The file \"%1\" was not opened: it could not be checked.\n\n%2")
            .arg(file, result.detail);
    case RecordingCheck::Outcome::crashed: reason = QStringLiteral("Reading it crashed the check."); break;
    case RecordingCheck::Outcome::timed_out:
        reason = QStringLiteral("The check did not end within %1 and was stopped.").arg(result.detail);
        break;
    case RecordingCheck::Outcome::reported_error:
        reason = QStringLiteral("The check reported: %1.").arg(result.detail);
        break;
    }
    return QStringLiteral("The file \"%1\" was not opened: the file is damaged or not a recording.\n\n%2")
        .arg(file, reason);
}

QString recording_gaps_message(const QString& path, const RecordingCheck::Result& result) {
    if (result.outcome != RecordingCheck::Outcome::passed) return QString();
    const size_t damaged = result.gaps.damaged_members();
    if (damaged == 0) return QString();
    const QString file = QDir::toNativeSeparators(path);
    if (damaged == 1)
        return QStringLiteral(
                   "1 member of the file \"%1\" could not be read (it was probably cut off while it was "
                   "recorded); it is shown as missing.")
            .arg(file);
    return QStringLiteral(
               "%1 members of the file \"%2\" could not be read (it was probably cut off while it was "
               "recorded); they are shown as missing.")
        .arg(damaged)
        .arg(file);
}
