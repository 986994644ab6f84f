#pragma once
// Answers the modal dialogs that open while it lives: each one found is
// handed to the answer, which must close it.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            ++answered;
            answer_(modal);
        });
        timer_.start(5);
    }

    int answered = 0;

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
};

// Closes every message box and keeps the last one's title and text.
struct MessageBoxes {
    int count = 0;
    QString title;
    QString text;
    ModalAnswer answer{[this](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ++count;
            title = box->windowTitle();
            text = box->text();
        }
        modal->close();
    }};
};
