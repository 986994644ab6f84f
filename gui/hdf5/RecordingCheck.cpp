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
// The checking program's exits besides 0 (all read) and 1 (a problem).
constexpr int exit_gaps = 3, exit_being_recorded = 4;

// The checking program's last line on standard error (its progress lines
// taken out); its reader may have written console lines before it.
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
    connect(&process_, &QProcess::readyReadStandardError, this, &RecordingCheck::on_standard_error);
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

qint64 RecordingCheck::member_allowance_ms(quint64 members) {
    // The check reads each member's description and pixels; 50 us a member
    // on a loaded machine (docs/performance.md), ten times that here.
    constexpr quint64 members_per_ms = 2;
    return qint64(std::min<quint64>(members / members_per_ms, quint64(INT_MAX)));
}

qint64 RecordingCheck::time_limit_for(qint64 file_bytes, quint64 members) {
    constexpr qint64 floor_ms = 10000;
    constexpr qint64 bytes_per_ms = 20000; // 20 MB/s
    return floor_ms + std::max<qint64>(file_bytes, 0) / bytes_per_ms + member_allowance_ms(members);
}

qint64 RecordingCheck::time_limit_ms() const { return time_limit_ms_ + member_allowance_ms(members_); }

void RecordingCheck::start() {
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    busy_cursor_ = true;
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(program_, arguments_ + QStringList{path_}, QIODevice::ReadOnly);
    running_.start();
    restart_limit();
}

void RecordingCheck::cancel() {
    if (reported_ || process_.state() == QProcess::NotRunning) return;
    cancelled_ = true;
    process_.kill();
}

// The time left of the limit as it stands now.
void RecordingCheck::restart_limit() {
    const qint64 left = std::max<qint64>(time_limit_ms() - running_.elapsed(), 0);
    limit_.start(int(std::min<qint64>(left, INT_MAX)));
}

void RecordingCheck::on_standard_error() { take_error_lines(false); }

// Progress lines are answered at once; the others are kept for the report.
void RecordingCheck::take_error_lines(bool to_end) {
    partial_line_ += process_.readAllStandardError();
    int start = 0;
    for (int end = partial_line_.indexOf('\n'); end >= 0 || (to_end && start < partial_line_.size());
         end = partial_line_.indexOf('\n', start)) {
        const int stop = end >= 0 ? end : partial_line_.size();
        const QByteArray line = partial_line_.mid(start, stop - start);
        start = stop + 1;
        const auto step = RecordingWalkProgress::from_line(line.toStdString());
        if (!step) {
            errors_ += line + '\n';
            continue;
        }
        // The members' allowance counts from when the child knows them.
        if (step->stage == RecordingWalkProgress::describing && step->total != members_ && !reported_ &&
            !timed_out_ && !cancelled_) {
            members_ = step->total;
            restart_limit();
        }
        emit progress(step->stage, step->done, step->total);
    }
    partial_line_.remove(0, std::min(start, int(partial_line_.size())));
}

void RecordingCheck::on_process_finished(int exit_code, QProcess::ExitStatus status) {
    limit_.stop();
    take_error_lines(true);
    if (cancelled_) {
        report({Outcome::cancelled, QString(), {}});
    } else if (timed_out_) {
        report({Outcome::timed_out, QStringLiteral("%1 s").arg((time_limit_ms() + 999) / 1000), {}});
    } else if (status == QProcess::CrashExit) {
        report({Outcome::crashed, QString(), {}});
    } else if (exit_code == exit_being_recorded) {
        report({Outcome::being_recorded, QString(), {}});
    } else if (exit_code == 0 || exit_code == exit_gaps) {
        // The reader's console lines come before the gaps and are skipped.
        const QByteArray output = process_.readAllStandardOutput();
        report({Outcome::passed, QString(), RecordingGaps::from_text(output.toStdString())});
    } else {
        QString detail = last_line(errors_);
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
    case RecordingCheck::Outcome::passed:
    case RecordingCheck::Outcome::cancelled: return QString();
    case RecordingCheck::Outcome::not_started:
        return QStringLiteral("The file \"%1\" was not opened: it could not be checked.\n\n%2")
            .arg(file, result.detail);
    case RecordingCheck::Outcome::being_recorded:
        return QStringLiteral(
                   "The file \"%1\" was not opened: it is being recorded now (in this or another program).\n\n"
                   "Open it once the recording has stopped.")
            .arg(file);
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
