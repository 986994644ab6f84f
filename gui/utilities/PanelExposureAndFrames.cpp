/*
 * Shows two number fields that grow with their contents and reports a change of either one. A new
 * value first makes the layout measure the box again, then reaches valueChanged, which sends it on
 * with 0 in the other place. The ranges start at 2 and 1, so 0 is free to mean "not changed".
 */
#include "utilities/PanelExposureAndFrames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <climits>

namespace {

// Eight characters wide, and wider when the value needs it: the tool bar
// must never show a cut-off exposure.
class ValueWideSpinBox : public QSpinBox {
public:
    explicit ValueWideSpinBox(QWidget* parent) : QSpinBox(parent) {
        setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
        // The fixed policy holds the box at its sizeHint, which depends on the text, so the layout
        // must be told to ask again after a new value.
        connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { updateGeometry(); });
    }

    QSize sizeHint() const override { return QSize(width_for(text()), QSpinBox::sizeHint().height()); }

    // As QAbstractSpinBox measures its range, but for one text; two pixels
    // for the cursor.
    int width_for(const QString& shown) const {
        const int text_width = fontMetrics().horizontalAdvance(shown + QLatin1Char(' ')) + 2;
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        const QSize needed = style()->sizeFromContents(QStyle::CT_SpinBox, &option,
                                                       QSize(text_width, lineEdit()->sizeHint().height()), this);
        // Eight average characters are the lower limit, so a short value such as 5 does not shrink
        // the box further.
        return std::max(8 * fontMetrics().averageCharWidth(), needed.width());
    }

    int widest_width() const { return width_for(textFromValue(maximum())); }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

int PanelExposureAndFrames::widest_width() const {
    // The casts hold because the constructor creates both fields as ValueWideSpinBox; a field of
    // another type would break them.
    const auto* exposure = static_cast<const ValueWideSpinBox*>(exposure_);
    const auto* frames = static_cast<const ValueWideSpinBox*>(frames_);
    // Swaps the boxes' present widths for their widest: a panel of 200 with boxes of 60 and 50
    // that could need 90 each gives 200 - 60 - 50 + 90 + 90 = 270.
    return sizeHint().width() - exposure->sizeHint().width() - frames->sizeHint().width() + exposure->widest_width() +
           frames->widest_width();
}

PanelExposureAndFrames::PanelExposureAndFrames(QWidget* parent)
    : QWidget(parent), exposure_(new ValueWideSpinBox(this)), frames_(new ValueWideSpinBox(this)) {
    const int char_width = fontMetrics().averageCharWidth();
    exposure_->setRange(2, INT_MAX);
    frames_->setRange(1, INT_MAX);

    auto* exposure_label = new QLabel(QStringLiteral("Exp"), this);
    auto* frames_label = new QLabel(QStringLiteral("Fr"), this);
    const QString exposure_tip = QStringLiteral("Exposure in microseconds");
    const QString frames_tip = QStringLiteral("Number of frames");
    exposure_label->setToolTip(exposure_tip);
    exposure_->setToolTip(exposure_tip);
    frames_label->setToolTip(frames_tip);
    frames_->setToolTip(frames_tip);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(exposure_label);
    layout->addWidget(exposure_);
    layout->addItem(new QSpacerItem(char_width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    layout->addWidget(frames_label);
    layout->addWidget(frames_);

    connect(exposure_, QOverload<int>::of(&QSpinBox::valueChanged), this, &PanelExposureAndFrames::valueChanged);
    connect(frames_, QOverload<int>::of(&QSpinBox::valueChanged), this, &PanelExposureAndFrames::valueChanged);
}

void PanelExposureAndFrames::valueChanged(int) {
    const QObject* from = sender();
    // While the boxes are blocked, a receiver that answers directly through
    // slot_update_exposure_and_frames does not start another report. The former states are put
    // back afterwards, in case blocking was already on.
    const bool exposure_blocked = exposure_->blockSignals(true);
    const bool frames_blocked = frames_->blockSignals(true);
    if (from == exposure_)
        emit valuesChanged(exposure_->value(), 0);
    else if (from == frames_)
        emit valuesChanged(0, frames_->value());
    exposure_->blockSignals(exposure_blocked);
    frames_->blockSignals(frames_blocked);
}

// With the boxes unblocked, two new values give two reports: (500, 10) sends (500, 0) and then (0,
// 10). An exposure of 1 is raised to 2, the lower bound of its box.
void PanelExposureAndFrames::slot_update_exposure_and_frames(int exposure, int frames) {
    if (exposure > 0) exposure_->setValue(exposure);
    if (frames > 0) frames_->setValue(frames);
}
