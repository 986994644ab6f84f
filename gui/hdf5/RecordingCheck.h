#pragma once
// Checks a recording in a child process before the viewer opens it.
// libhdf5 itself crashes or hangs on some damaged files; in the program's
// own process that would end the program, its device connection and a
// running recording. The child (tessel2vantorix_check_recording, beside the
// program) reads what the viewer would read; only a clean exit passes. It
// names the parts it could not read; the viewer's readers of the file leave
// them alone (RecordingGaps::remember) and the user is told how many there
// were. The check runs while the event loop goes on, under a busy cursor,
// tells how far it has come and reports once.

#include "hdf5/RecordingGaps.h"
#include "hdf5/RecordingWalk.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

class RecordingCheck : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        passed,
        not_started,    // the checking program could not be run
        crashed,        // it ended by a signal
        timed_out,      // it ran past the time limit and was killed
        reported_error, // it exited with a problem
        cancelled,      // the user stopped it
        being_recorded, // a recording (in this or another program) writes the file now
    };
    struct Result {
        Outcome outcome = Outcome::passed;
        // The problem the checking program wrote, why it did not start, or
        // the time limit it ran past ("12 s").
        QString detail;
        // Passed: the parts that could not be read.
        RecordingGaps gaps;
    };

    // The checking program beside the running executable, and the file's
    // path as its only argument.
    explicit RecordingCheck(const QString& path, QObject* parent = nullptr);
    ~RecordingCheck() override;

    // Another program to run, given its leading arguments; the path is
    // appended. The time limit in milliseconds before the child has said
    // how many members the file holds; each member then adds its own
    // allowance (member_allowance_ms).
    void set_command(const QString& program, const QStringList& arguments);
    void set_time_limit_ms(qint64 limit) { time_limit_ms_ = limit; }

    const QString& path() const { return path_; }
    // The limit as it stands: with the members' allowance once they are
    // known.
    qint64 time_limit_ms() const;

    // Starts the child; `finished` follows exactly once.
    void start();
    // Stops the child; `finished` follows with `cancelled` unless it had
    // already been reported.
    void cancel();

    static QString checking_program();
    // Long enough to read a file of that size holding that many members
    // from a slow disk, with room for a loaded machine; a child still
    // running then is taken as hung. Members cost time of their own, whatever
    // their size: a recording of small frames holds many in few bytes.
    static qint64 time_limit_for(qint64 file_bytes, quint64 members = 0);
    static qint64 member_allowance_ms(quint64 members);

signals:
    // How far the child has come (RecordingWalkProgress's stages); a few
    // times a second at most.
    void progress(int stage, quint64 done, quint64 total);
    void finished(RecordingCheck::Result result);

private:
    void on_process_finished(int exit_code, QProcess::ExitStatus status);
    void on_process_error(QProcess::ProcessError error);
    void on_standard_error();
    void take_error_lines(bool to_end);
    void on_time_limit();
    void restart_limit();
    void report(const Result& result);
    void restore_cursor();

    QString path_;
    QString program_;
    QStringList arguments_;
    qint64 time_limit_ms_;
    // Members the child found; none until it says.
    quint64 members_ = 0;
    QProcess process_;
    QTimer limit_;
    QElapsedTimer running_;
    // Standard error but the progress lines, and a line not yet ended.
    QByteArray errors_;
    QByteArray partial_line_;
    bool busy_cursor_ = false;
    bool timed_out_ = false;
    bool cancelled_ = false;
    bool reported_ = false;
};

// The text that tells the user why the file was not opened.
QString recording_check_message(const QString& path, const RecordingCheck::Result& result);
// The text that tells the user, for a file opened with parts that could not
// be read, how many; empty when there were none.
QString recording_gaps_message(const QString& path, const RecordingCheck::Result& result);
