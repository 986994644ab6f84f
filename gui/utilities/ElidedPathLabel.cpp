/*
 * Keeps the whole text and its path beside the shortened text that QLabel displays. show_text and
 * each resize cut the display afresh from the stored copy, so a label that grows again gets its
 * words back.
 */
#include "utilities/ElidedPathLabel.h"

#include "utilities/ShortenedText.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

ElidedPathLabel::ElidedPathLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

void ElidedPathLabel::show_text(const QString& text, const QString& path) {
    text_ = text;
    path_ = path;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize ElidedPathLabel::minimumSizeHint() const {
    return QSize(std::min(fontMetrics().horizontalAdvance(text_), 10 * fontMetrics().averageCharWidth()),
                 QLabel::minimumSizeHint().height());
}

// Measured from text_, not from the shown text: a shortened label would otherwise ask only for its
// present width and stay short.
QSize ElidedPathLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(text_) + 2 * margin(), QLabel::sizeHint().height());
}

void ElidedPathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedPathLabel::elide() {
    const QFontMetrics metrics = fontMetrics();
    const int room = std::max(contentsRect().width() - 2 * margin(), 0);
    QLabel::setText(shortened_text(text_, path_, room,
                                   [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }));
}
