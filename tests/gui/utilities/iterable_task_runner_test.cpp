// The step-wise task runner: steps between events, cancel, and the error box.
#include "utilities/AbstractIterableTask.h"
#include "utilities/IterableTaskRunnerDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records what the runner calls, in order.
class FakeTask : public AbstractIterableTask {
public:
    FakeTask(int steps_until_end, std::string error) : steps_until_end_(steps_until_end), error_(std::move(error)) {}

    std::vector<std::string> log;
    std::function<void(int)> on_step; // called with the step's number, from 1

    int nr_steps() override { return steps_until_end_; }
    void init() override { log.push_back("init"); }
    void cancel() override { log.push_back("cancel"); }
    bool step() override {
        log.push_back("step");
        const int n = static_cast<int>(std::count(log.begin(), log.end(), "step"));
        if (on_step) on_step(n);
        return n < steps_until_end_;
    }
    std::string error_text() override { return error_; }

    int count(const char* call) const { return static_cast<int>(std::count(log.begin(), log.end(), call)); }

private:
    const int steps_until_end_;
    const std::string error_;
};

QPushButton* cancel_button(QWidget& dialog) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "cancel") return b;
    return nullptr;
}

// Finds every message box that opens, notes it and closes it, so a test
// sees the box without blocking in it.
class MessageBoxWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
    };
    std::vector<Seen> seen;
    int idle_ticks = 0; // ticks since the last box was closed
    // Called with each box before it is closed.
    std::function<void()> on_box;

    MessageBoxWatcher() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &MessageBoxWatcher::tick);
        timer_.start();
    }

private:
    void tick() {
        ++idle_ticks;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->buttons().isEmpty()) continue;
            seen.push_back({box->windowTitle(), box->text()});
            if (on_box) on_box();
            idle_ticks = 0;
            box->buttons().first()->click();
        }
    }

    QTimer timer_;
};

// Ends a run that hangs, so the test fails instead of blocking.
void guard_against_hang(QDialog& dialog) {
    QTimer::singleShot(20000, &dialog, [&dialog] {
        ADD_FAILURE() << "the runner did not finish";
        dialog.reject();
    });
}

TEST(IterableTaskRunner, runs_every_step_and_accepts_when_the_task_succeeds) {
    for (int steps : {1, 3}) {
        SCOPED_TRACE(steps);
        FakeTask task(steps, "");
        IterableTaskRunnerDlg dialog(&task, "Exporting", nullptr);
        bool shown_before_first_step = false;
        task.on_step = [&](int n) {
            if (n == 1) shown_before_first_step = dialog.isVisible();
        };
        guard_against_hang(dialog);
        EXPECT_EQ(dialog.exec(), 1);
        std::vector<std::string> expected = {"init"};
        expected.insert(expected.end(), static_cast<size_t>(steps), "step");
        EXPECT_EQ(task.log, expected);
        EXPECT_TRUE(shown_before_first_step);
        EXPECT_EQ(dialog.maximum(), steps);
    }
}

TEST(IterableTaskRunner, cancel_between_steps_cancels_once_and_starts_no_further_step) {
    FakeTask task(1000, "");
    IterableTaskRunnerDlg dialog(&task, "Exporting", nullptr);
    QPushButton* cancel = cancel_button(dialog);
    ASSERT_NE(cancel, nullptr);
    task.on_step = [&](int n) {
        if (n == 2) QTimer::singleShot(0, cancel, &QPushButton::click);
    };
    guard_against_hang(dialog);
    EXPECT_EQ(dialog.exec(), 0);
    // Let any step that was already scheduled run out.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(task.count("cancel"), 1);
    ASSERT_FALSE(task.log.empty());
    EXPECT_EQ(task.log.back(), "cancel");
    EXPECT_LE(task.count("step"), 3);
    EXPECT_FALSE(dialog.isVisible());
}

// A failed job ends its dialog with its error box: nothing is left to
// cancel, and a dialog waiting at its last count, behind the box or after
// it, would say the job still runs. The task is cancelled once, to close
// what it opened.
TEST(IterableTaskRunner, an_error_shows_one_error_box_and_closes_the_dialog_with_it) {
    FakeTask task(2, "disk full");
    QWidget window;
    IterableTaskRunnerDlg dialog(&task, "Exporting", &window);
    MessageBoxWatcher watcher;
    bool shown_behind_the_box = false;
    QWidget* box_parent = nullptr;
    watcher.on_box = [&] {
        shown_behind_the_box = dialog.isVisible();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) box_parent = w->parentWidget();
    };
    bool stayed_open = false;
    // A user who waits after the box rather than press "cancel".
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (watcher.seen.empty() || watcher.idle_ticks < 200) return;
        user.stop();
        stayed_open = dialog.isVisible();
        if (stayed_open) cancel_button(dialog)->click();
    });
    user.start();
    guard_against_hang(dialog);
    EXPECT_EQ(dialog.exec(), 0);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].title, "Error");
    EXPECT_EQ(watcher.seen[0].text, "disk full");
    EXPECT_FALSE(shown_behind_the_box);
    EXPECT_EQ(box_parent, &window);
    EXPECT_FALSE(stayed_open);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(task.log, (std::vector<std::string>{"init", "step", "step", "cancel"}));
}

} // namespace
