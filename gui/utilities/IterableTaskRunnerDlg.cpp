#include "utilities/IterableTaskRunnerDlg.h"

#include "utilities/AbstractIterableTask.h"

#include <QMessageBox>
#include <QTimer>

IterableTaskRunnerDlg::IterableTaskRunnerDlg(AbstractIterableTask* task, const QString& label, QWidget* parent)
    : QProgressDialog(label, QStringLiteral("cancel"), 0, 1, parent, Qt::WindowFlags()), task_(task) {
    // The dialog closes itself only through do_step or cancel: reaching the
    // maximum must not hide it before a failed last step has shown its error.
    setAutoReset(false);
    setAutoClose(false);
    connect(this, &QProgressDialog::canceled, this, &IterableTaskRunnerDlg::cancel_task);
}

int IterableTaskRunnerDlg::exec() {
    cancelled_ = false;
    task_->init();
    setMinimum(1);
    setMaximum(task_->nr_steps());
    first_paint_ = true;
    update();
    return QDialog::exec();
}

void IterableTaskRunnerDlg::paintEvent(QPaintEvent* event) {
    // The first step waits until the dialog has been shown and painted once.
    if (first_paint_) {
        first_paint_ = false;
        QTimer::singleShot(0, this, &IterableTaskRunnerDlg::do_step);
    }
    QProgressDialog::paintEvent(event);
}

void IterableTaskRunnerDlg::do_step() {
    if (cancelled_) return; // a step scheduled before the cancel
    const bool more = task_->step();
    setValue(value() + 1);
    if (more) {
        if (!cancelled_) QTimer::singleShot(0, this, &IterableTaskRunnerDlg::do_step);
        return;
    }
    const std::string error = task_->error_text();
    if (error.empty()) {
        done(1);
        return;
    }
    // The job is over: the dialog goes with the failure, rather than stand
    // at its last count behind the error box or wait for a "cancel" that has
    // nothing left to stop. The task is cancelled as that button would, so
    // that what its init opened is closed. The box then belongs to the
    // window the export was asked from.
    hide();
    cancel_task();
    QMessageBox::warning(parentWidget(), QStringLiteral("Error"), QString::fromLocal8Bit(error.c_str()));
    done(0);
}

void IterableTaskRunnerDlg::cancel_task() {
    task_->cancel();
    cancelled_ = true;
}
