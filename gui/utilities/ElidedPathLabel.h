#pragma once
// A one-line label for texts that name a file: when the text is wider than
// the label, it is shortened by the one rule of ShortenedText.h (the path
// gives up its middle, no word or number is cut). The tool tip always holds
// the whole text.

#include <QLabel>
#include <QString>

class ElidedPathLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedPathLabel(QWidget* parent = nullptr);

    // Every occurrence of path in text is shortened alike; without a path
    // (or when it does not occur) the middle of the whole text goes.
    void show_text(const QString& text, const QString& path = QString());
    const QString& full_text() const { return text_; }

    // As wide as the whole text if it can be, but never forcing its window
    // wider.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString text_;
    QString path_;
};
