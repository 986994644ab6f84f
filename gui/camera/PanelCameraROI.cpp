/*
 * Lets the user choose a camera region with four spin boxes and shows the region last reported
 * back in a second group of read-only fields. The two halves are not linked here: the button or
 * request() only emits set_hardware_roi, and the fields change when update_read_roi is called.
 * get_hw_roi parses the field texts, which are the panel's only copy of the reported numbers. save
 * and load keep the chosen values and the check box, not the reported ones.
 */
#include "camera/PanelCameraROI.h"

#include "utilities/NamedWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString read_only_style = QStringLiteral("color: rgb(50,50,50); background-color: rgb(225,225,225)");

QSpinBox* roi_box(QWidget* parent, const char* name, int minimum, int maximum) {
    QSpinBox* box = spin_box(parent, name, minimum, maximum);
    // The arrows move by 8 from the current value, so a size box at its minimum goes 1, 9, 17.
    // Typed values need not be multiples of 8.
    box->setSingleStep(8);
    box->setMinimumWidth(8 * box->fontMetrics().averageCharWidth());
    return box;
}

QLineEdit* read_field(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFixedWidth(7 * edit->fontMetrics().averageCharWidth());
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

// "x_min" field, a gap, "x_size" field, stretch.
QHBoxLayout* pair_row(QWidget* parent, const QString& axis, QWidget* min, QWidget* size) {
    // The row has no parent yet. addLayout in the constructor hands it to the group's layout,
    // which also makes min and size children of the group box, although they were created as
    // children of the panel.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(axis + QStringLiteral("_min"), parent));
    row->addWidget(min);
    row->addSpacing(parent->fontMetrics().averageCharWidth());
    row->addWidget(new QLabel(axis + QStringLiteral("_size"), parent));
    row->addWidget(size);
    row->addStretch();
    return row;
}

uint number_of(const QLineEdit* edit) {
    bool ok = false;
    const uint value = edit->text().toUInt(&ok);
    return ok ? value : 0;
}

} // namespace

// Members are initialised in the order the class declares them, so edit_style_ must stay declared
// after read_x_min_, whose style sheet it copies before set_controls_enabled can change it.
PanelCameraROI::PanelCameraROI(QWidget* parent)
    : QWidget(parent),
      x_min_(roi_box(this, "set_x_min", 0, 1919)),
      x_size_(roi_box(this, "set_x_size", 1, 1920)),
      y_min_(roi_box(this, "set_y_min", 0, 1439)),
      y_size_(roi_box(this, "set_y_size", 1, 1440)),
      set_(new QPushButton(QStringLiteral("set hardware ROI"), this)),
      at_startup_(new QCheckBox(QStringLiteral("at startup"), this)),
      read_x_min_(read_field(this, "read_x_min")),
      read_x_size_(read_field(this, "read_x_size")),
      read_y_min_(read_field(this, "read_y_min")),
      read_y_size_(read_field(this, "read_y_size")),
      edit_style_(read_x_min_->styleSheet()) {
    auto* set_group = new QGroupBox(QStringLiteral("Set"), this);
    auto* set_layout = new QVBoxLayout(set_group);
    set_layout->addLayout(pair_row(set_group, QStringLiteral("x"), x_min_, x_size_));
    set_layout->addLayout(pair_row(set_group, QStringLiteral("y"), y_min_, y_size_));
    auto* button_row = new QHBoxLayout;
    button_row->addStretch();
    button_row->addWidget(set_);
    button_row->addWidget(at_startup_);
    set_layout->addLayout(button_row);

    auto* current_group = new QGroupBox(QStringLiteral("Current"), this);
    auto* current_layout = new QVBoxLayout(current_group);
    current_layout->addLayout(pair_row(current_group, QStringLiteral("x"), read_x_min_, read_x_size_));
    current_layout->addLayout(pair_row(current_group, QStringLiteral("y"), read_y_min_, read_y_size_));

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(set_group);
    layout->addWidget(current_group);

    connect(set_, &QPushButton::clicked, this, &PanelCameraROI::bu_set_hardware_roi);
}

void PanelCameraROI::bu_set_hardware_roi(bool) {
    // A direct cast of -1 to uint would give 4294967295, so a negative value becomes 0 first.
    auto unsigned_of = [](const QSpinBox* box) { return uint(std::max(box->value(), 0)); };
    emit set_hardware_roi(unsigned_of(x_min_), unsigned_of(x_size_), unsigned_of(y_min_), unsigned_of(y_size_));
}

// Calls the slot directly, so it also emits while the panel is disabled, when a click on the
// button would do nothing.
void PanelCameraROI::request() { bu_set_hardware_roi(false); }

bool PanelCameraROI::at_startup() const { return at_startup_->isChecked(); }

void PanelCameraROI::update_read_roi(uint xmin, uint xsize, uint ymin, uint ysize) {
    read_x_min_->setText(QString::number(xmin));
    read_x_size_->setText(QString::number(xsize));
    read_y_min_->setText(QString::number(ymin));
    read_y_size_->setText(QString::number(ysize));
}

void PanelCameraROI::get_hw_roi(uint* xmin, uint* xsize, uint* ymin, uint* ysize) {
    // A null pointer skips that value, so a caller can ask for just some of the four.
    if (xmin) *xmin = number_of(read_x_min_);
    if (xsize) *xsize = number_of(read_x_size_);
    if (ymin) *ymin = number_of(read_y_min_);
    if (ysize) *ysize = number_of(read_y_size_);
}

void PanelCameraROI::set_controls_enabled(bool enabled) {
    setEnabled(enabled);
    for (QLineEdit* edit : {read_x_min_, read_x_size_, read_y_min_, read_y_size_})
        edit->setStyleSheet(enabled ? read_only_style : edit_style_);
}

// The prefix is joined to the key as it is, so it must bring its own separator: "roi/" gives
// "roi/xmin".
void PanelCameraROI::save(QSettings& store, const QString& prefix) const {
    store.setValue(prefix + QStringLiteral("xmin"), x_min_->value());
    store.setValue(prefix + QStringLiteral("xsize"), x_size_->value());
    store.setValue(prefix + QStringLiteral("ymin"), y_min_->value());
    store.setValue(prefix + QStringLiteral("ysize"), y_size_->value());
    store.setValue(prefix + QStringLiteral("at_startup"), at_startup_->isChecked());
}

// Missing keys give the full 1920 x 1440 region from 0, 0. setValue pulls a stored number into the
// box's range. Nothing is emitted here, even when at_startup is set.
void PanelCameraROI::load(QSettings& store, const QString& prefix) {
    x_min_->setValue(store.value(prefix + QStringLiteral("xmin"), 0).toInt());
    x_size_->setValue(store.value(prefix + QStringLiteral("xsize"), 1920).toInt());
    y_min_->setValue(store.value(prefix + QStringLiteral("ymin"), 0).toInt());
    y_size_->setValue(store.value(prefix + QStringLiteral("ysize"), 1440).toInt());
    at_startup_->setChecked(store.value(prefix + QStringLiteral("at_startup"), false).toBool());
}
