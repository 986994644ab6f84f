/*
 * Shows a titled header above a scroll area and folds that area by setting its height to zero. The
 * fold state lives in the header alone, and isFolded reads it from there. A click flips the
 * header, whose signal leads to user_expand; setFolded sets the header silently and does the same
 * two steps itself. Either way the height is set before foldedStatusChanged goes out.
 */
#include "utilities/FoldableArea.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QString arrow_text(bool expanded) { return expanded ? QString(QChar(0x25BC)) : QString(QChar(0x25B6)); }

} // namespace

FoldableAreaTop::FoldableAreaTop(const QString& title, QWidget* parent)
    : QWidget(parent), arrow_(new QLabel(arrow_text(false), this)) {
    auto* title_label = new QLabel(title, this);
    QFont bold = font();
    bold.setWeight(75);
    title_label->setFont(bold);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(arrow_);
    layout->addWidget(title_label);
    layout->addWidget(line);
}

void FoldableAreaTop::setExpanded(bool expanded) {
    expanded_ = expanded;
    arrow_->setText(arrow_text(expanded));
}

void FoldableAreaTop::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flag must change before the signal, because updateHeight, reached through it, reads the
    // new state back from the header.
    setExpanded(!expanded_);
    emit arrowToggled(expanded_);
}

FoldableArea::FoldableArea(const QString& title, QWidget* parent)
    : QWidget(parent), header_(new FoldableAreaTop(title, this)), scroll_(new QScrollArea(this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the area's width: a line of it that shortens its
    // text to fit must see the room the window gives, not the width the
    // content had when it was set.
    scroll_->setWidgetResizable(true);
    scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header_);
    layout->addWidget(scroll_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(header_, &FoldableAreaTop::arrowToggled, this, &FoldableArea::user_expand);
    // The area starts folded; this call brings the scroll area's maximum height to 0, the starting
    // value that the sum in updateHeight needs.
    updateHeight();
}

void FoldableArea::setContentWidget(QWidget* widget) {
    // The scroll area takes ownership of the widget and deletes the one it held before.
    scroll_->setWidget(widget);
    updateHeight();
}

bool FoldableArea::isFolded() const { return !header_->isExpanded(); }

void FoldableArea::updateHeight() {
    if (isFolded()) {
        scroll_->setMinimumHeight(0);
        scroll_->setMaximumHeight(0);
        return;
    }
    const QWidget* content = scroll_->widget();
    // sizeHint includes the scroll area's present height, and subtracting that keeps repeated
    // calls from adding up. With a hint of 20 while folded and content of 100, the first call
    // gives 20 - 0 + 100 = 120 and the next 140 - 120 + 100 = 120 again.
    const int h = sizeHint().height() - scroll_->maximumHeight() + (content ? content->sizeHint().height() : 0);
    scroll_->setMinimumHeight(h);
    scroll_->setMaximumHeight(h);
}

void FoldableArea::setFolded(bool folded) {
    if (folded == isFolded()) return;
    header_->setExpanded(!folded);
    updateHeight();
    emit foldedStatusChanged(folded);
}

void FoldableArea::user_expand(bool down) {
    updateHeight();
    emit foldedStatusChanged(!down);
}
