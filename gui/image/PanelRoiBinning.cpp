/*
 * Keeps a region in two forms: spin boxes in binned units and cached values in unbinned units. An
 * edit in a spin box multiplies its value by the current factor into the cache; a new factor
 * divides the cache back into the boxes, with their signals blocked so that the cache keeps the
 * exact numbers. fill_params reads the boxes, while save and load work on the cache and the factor
 * indexes. Loading therefore has to restore both before the boxes are recomputed.
 */
#include "image/PanelRoiBinning.h"

#include "utilities/NamedWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

QSpinBox* centred_spin_box(QWidget* parent, const char* name, int minimum, int maximum) {
    QSpinBox* box = spin_box(parent, name, minimum, maximum);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QComboBox* powers_of_two(QWidget* parent, const char* name, int count) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The item index is the exponent: ten items run from 1 to 512, twenty from 1 to 524288.
    // factor_of rebuilds the factor from the index alone and does not read the text.
    for (int i = 0; i < count; ++i) box->addItem(QString::number(1 << i));
    return box;
}

// A box value from an unbinned value, kept inside the box's range.
int clamped(const QSpinBox* box, int64_t value) {
    // The clamp runs in 64 bits before the narrowing, so a large cached value ends at the box's
    // maximum and does not wrap.
    return static_cast<int>(std::clamp<int64_t>(value, box->minimum(), box->maximum()));
}

// A stored item index outside the box counts as the first item.
int valid_index(const QComboBox* box, int index) { return index >= 0 && index < box->count() ? index : 0; }

} // namespace

PanelRoiBinning::PanelRoiBinning(QWidget* parent)
    : QWidget(parent),
      offset_x_(centred_spin_box(this, "offset_x", 0, max_offset)),
      offset_y_(centred_spin_box(this, "offset_y", 0, max_offset)),
      frame_offset_(centred_spin_box(this, "frame_offset", 0, INT_MAX)),
      size_x_(centred_spin_box(this, "size_x", 1, max_size)),
      size_y_(centred_spin_box(this, "size_y", 1, max_size)),
      frames_(centred_spin_box(this, "frames", -1, INT_MAX)),
      binning_x_(powers_of_two(this, "binning_x", 10)),
      binning_y_(powers_of_two(this, "binning_y", 10)),
      binning_t_(powers_of_two(this, "binning_t", 20)),
      auto_roi_(new QCheckBox(QStringLiteral("auto x,y ROI from 'Camera' tab"), this)) {
    auto_roi_->setObjectName(QStringLiteral("auto_roi"));
    frames_->setValue(100000);
    binning_t_->hide(); // time binning stays 1
    const QString frames_tip = QStringLiteral(
        "start frame and number of frames specify a range of frame\n"
        "indices within the measurement that are to be summed up\n"
        "for this image");
    frame_offset_->setStatusTip(QStringLiteral("start frame"));
    frames_->setStatusTip(QStringLiteral("number of frames"));
    frame_offset_->setToolTip(frames_tip);
    frames_->setToolTip(frames_tip);

    auto* roi = new QGroupBox(QStringLiteral("Roi"), this);
    auto* left = new QFormLayout;
    left->addRow(QStringLiteral("Offset x:"), offset_x_);
    left->addRow(QStringLiteral("Offset y:"), offset_y_);
    left->addRow(QStringLiteral("Frame offs:"), frame_offset_);
    auto* right = new QFormLayout;
    right->addRow(QStringLiteral("Size x:"), size_x_);
    right->addRow(QStringLiteral("Size y:"), size_y_);
    right->addRow(QStringLiteral("Nr. Frames:"), frames_);
    auto* roi_layout = new QHBoxLayout(roi);
    roi_layout->addLayout(left);
    roi_layout->addSpacing(fontMetrics().averageCharWidth());
    roi_layout->addLayout(right);

    auto* binning = new QGroupBox(QStringLiteral("Binning"), this);
    auto* binning_form = new QFormLayout;
    binning_form->addRow(QStringLiteral("x:"), binning_x_);
    binning_form->addRow(QStringLiteral("y:"), binning_y_);
    auto* binning_layout = new QHBoxLayout(binning);
    binning_layout->addLayout(binning_form);
    binning_layout->addStretch();

    auto* groups = new QHBoxLayout;
    groups->addWidget(roi);
    groups->addWidget(binning);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addLayout(groups);
    outer->addWidget(auto_roi_);

    const auto changed = QOverload<int>::of(&QSpinBox::valueChanged);
    connect(offset_x_, changed, this, &PanelRoiBinning::on_xo);
    connect(offset_y_, changed, this, &PanelRoiBinning::on_yo);
    connect(frame_offset_, changed, this, &PanelRoiBinning::on_to);
    connect(size_x_, changed, this, &PanelRoiBinning::on_xs);
    connect(size_y_, changed, this, &PanelRoiBinning::on_ys);
    connect(frames_, changed, this, &PanelRoiBinning::on_ts);
    const auto index_changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(binning_x_, index_changed, this, &PanelRoiBinning::on_bx);
    connect(binning_y_, index_changed, this, &PanelRoiBinning::on_by);
    connect(binning_t_, index_changed, this, &PanelRoiBinning::on_bt);
}

// An empty selection has index -1, which would be an invalid shift, so it counts as factor 1. The
// 64-bit result makes the products below 64-bit too: INT_MAX times 524288 would not fit an int.
int64_t PanelRoiBinning::factor_of(const QComboBox* box) { return int64_t{1} << std::max(box->currentIndex(), 0); }

void PanelRoiBinning::on_xo(int value) { cxo_ = value * factor_of(binning_x_); }
void PanelRoiBinning::on_yo(int value) { cyo_ = value * factor_of(binning_y_); }
void PanelRoiBinning::on_to(int value) { cto_ = value * factor_of(binning_t_); }
void PanelRoiBinning::on_xs(int value) { cxs_ = value == -1 ? -1 : value * factor_of(binning_x_); }
void PanelRoiBinning::on_ys(int value) { cys_ = value == -1 ? -1 : value * factor_of(binning_y_); }
// -1 means all frames, a mark and not an amount, so it is kept without scaling.
void PanelRoiBinning::on_ts(int value) { cts_ = value == -1 ? -1 : value * factor_of(binning_t_); }

void PanelRoiBinning::rescale(QSpinBox* offset_box, QSpinBox* size_box, int64_t offset, int64_t size,
                              int64_t factor) {
    // Without the blockers setValue would run the slots that fill the cache and overwrite it with
    // rounded values. A size of 1023 at factor 4 would come back as 1024.
    const QSignalBlocker block_offset(offset_box);
    const QSignalBlocker block_size(size_box);
    offset_box->setValue(clamped(offset_box, offset / factor));
    // The size rounds up so that a started bin still counts, while the offset rounds down: offset
    // 101 and size 1023 at factor 4 show as 25 and 256. Back at factor 1 the boxes show 101 and
    // 1023 again.
    if (size >= 0) size_box->setValue(clamped(size_box, size / factor + (size % factor != 0 ? 1 : 0)));
}

// The index argument goes unused because factor_of reads the box, which already holds the new
// index when this runs. That also lets load call these slots directly.
void PanelRoiBinning::on_bx(int) { rescale(offset_x_, size_x_, cxo_, cxs_, factor_of(binning_x_)); }
void PanelRoiBinning::on_by(int) { rescale(offset_y_, size_y_, cyo_, cys_, factor_of(binning_y_)); }
void PanelRoiBinning::on_bt(int) { rescale(frame_offset_, frames_, cto_, cts_, factor_of(binning_t_)); }

void PanelRoiBinning::fill_params(PipeImage2dParamsPOD& params) const {
    // The values go out in binned units, as the boxes show them. The box ranges set in the
    // constructor keep these narrowing casts lossless: sizes stop at 65535 and offsets at 32767.
    params.xsize = static_cast<uint16_t>(size_x_->value());
    params.ysize = static_cast<uint16_t>(size_y_->value());
    params.xoffset = static_cast<int16_t>(offset_x_->value());
    params.yoffset = static_cast<int16_t>(offset_y_->value());
    // -1 (all frames) becomes all ones.
    params.tsize = static_cast<uint64_t>(static_cast<int64_t>(frames_->value()));
    params.toffset = frame_offset_->value();
    params.xbinning = static_cast<uint32_t>(factor_of(binning_x_));
    params.ybinning = static_cast<uint32_t>(factor_of(binning_y_));
    params.tbinning = 1;
}

void PanelRoiBinning::save(QSettings& store, const QString& prefix) const {
    // The unbinned values are stored, because the box values alone lose the remainder of a
    // division.
    store.setValue(prefix + QStringLiteral("cxo"), qint64(cxo_));
    store.setValue(prefix + QStringLiteral("cyo"), qint64(cyo_));
    store.setValue(prefix + QStringLiteral("cto"), qint64(cto_));
    store.setValue(prefix + QStringLiteral("cxs"), qint64(cxs_));
    store.setValue(prefix + QStringLiteral("cys"), qint64(cys_));
    store.setValue(prefix + QStringLiteral("cts"), qint64(cts_));
    store.setValue(prefix + QStringLiteral("bx"), binning_x_->currentIndex());
    store.setValue(prefix + QStringLiteral("by"), binning_y_->currentIndex());
    store.setValue(prefix + QStringLiteral("bt"), 0);
}

void PanelRoiBinning::load(QSettings& store, const QString& prefix) {
    {
        // Blocked so that choosing the stored factor does not rescale with the caches from before
        // the load.
        const QSignalBlocker block_x(binning_x_);
        const QSignalBlocker block_y(binning_y_);
        const QSignalBlocker block_t(binning_t_);
        binning_x_->setCurrentIndex(valid_index(binning_x_, store.value(prefix + QStringLiteral("bx"), 0).toInt()));
        binning_y_->setCurrentIndex(valid_index(binning_y_, store.value(prefix + QStringLiteral("by"), 0).toInt()));
        binning_t_->setCurrentIndex(0);
    }
    // A missing key gives the fallback; a stored text that is no number gives 0.
    const auto read = [&](const char* key, qint64 fallback) {
        return int64_t{store.value(prefix + QString::fromLatin1(key), fallback).toLongLong()};
    };
    // The caches are filled before the binning slots are called below, which read them to set the
    // boxes.
    cxo_ = read("cxo", 0);
    cxs_ = read("cxs", 1024);
    cyo_ = read("cyo", 0);
    cys_ = read("cys", 1024);
    cto_ = read("cto", 0);
    cts_ = read("cts", -1);
    // The boxes' change handling is blocked inside, so the caches stay.
    on_bx(binning_x_->currentIndex());
    on_by(binning_y_->currentIndex());
    on_bt(binning_t_->currentIndex());
}

bool PanelRoiBinning::auto_roi() const { return auto_roi_->isChecked(); }

// The value counts in binned units: 100 at factor 4 makes cxo_ 400. One outside the box's range is
// clamped by the box first, and one equal to the shown value sends no signal, leaving the cache as
// it is.
void PanelRoiBinning::set_offset_x(int value) { offset_x_->setValue(value); }
void PanelRoiBinning::set_size_x(int value) { size_x_->setValue(value); }
void PanelRoiBinning::set_offset_y(int value) { offset_y_->setValue(value); }
void PanelRoiBinning::set_size_y(int value) { size_y_->setValue(value); }
