#pragma once
// Answers the modal message boxes that open while it lives: notes each box's
// title and text and presses its default button, so that a test can run
// through code that asks the user.

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class MessageBoxCloser {
public:
    MessageBoxCloser() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxes << box->windowTitle() + ": " + box->text();
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

    QStringList boxes;

private:
    QTimer timer_;
};
