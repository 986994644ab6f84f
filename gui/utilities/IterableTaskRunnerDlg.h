// Runs an AbstractIterableTask modally on the GUI thread, one step per pass
// of the event loop, so that the window stays responsive and the user can
// cancel between steps.
#pragma once

#include <QProgressDialog>

class AbstractIterableTask;

class IterableTaskRunnerDlg : public QProgressDialog {
    Q_OBJECT
public:
    // The task is not owned; it must outlive the dialog's run.
    IterableTaskRunnerDlg(AbstractIterableTask* task, const QString& label, QWidget* parent = nullptr);

    // 1 when the task ended without error text; 0 when the dialog was
    // cancelled or closed, or when the task failed (after its error box).
    int exec() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void do_step();
    void cancel_task();

private:
    AbstractIterableTask* task_;
    bool cancelled_ = false;
    bool first_paint_ = false;
};
