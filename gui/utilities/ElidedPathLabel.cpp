#include "utilities/ElidedPathLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <QDir>

#include <algorithm>

namespace {

// The folders give up their middle first: the file's name is what the user
// looks for.
QString elided_path(const QFontMetrics& metrics, const QString& path, int room) {
    const int cut = path.lastIndexOf(QDir::separator());
    if (metrics.horizontalAdvance(path) <= room || cut <= 0) return metrics.elidedText(path, Qt::ElideMiddle, room);
    const QString name = path.mid(cut);
    const int folder_room = room - metrics.horizontalAdvance(name);
    if (folder_room < metrics.horizontalAdvance(QStringLiteral("/…")))
        return metrics.elidedText(path, Qt::ElideMiddle, room);
    return metrics.elidedText(path.left(cut), Qt::ElideMiddle, folder_room) + name;
}

} // namespace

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
    QString shown = text_;
    const int occurrences = path_.isEmpty() ? 0 : text_.count(path_);
    if (metrics.horizontalAdvance(shown) > room && occurrences > 0) {
        QString rest = text_;
        rest.remove(path_);
        const int per_path = (room - metrics.horizontalAdvance(rest)) / occurrences;
        shown = text_;
        shown.replace(path_, elided_path(metrics, path_, std::max(per_path, 0)));
    }
    // Too narrow even for the words around the path: the middle of all goes.
    if (metrics.horizontalAdvance(shown) > room) shown = metrics.elidedText(shown, Qt::ElideMiddle, room);
    QLabel::setText(shown);
}
