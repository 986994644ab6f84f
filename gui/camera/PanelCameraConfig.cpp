/*
 * Edits one camera settings record through Qt controls and reports when they differ from the
 * record last applied. A record enters through show_params, which fills the controls, and leaves
 * through read_params, which builds a new one from them. The smoother masks have no control of
 * their own and live in shown_params_ between the two. Edits run so_check_dirty, which compares a
 * fresh read with applied_params_ and signals only when the answer changes. The feature word
 * decides which CMOS rows exist, and rebuild_cmos_rows lays the grid out again whenever it
 * changes. The dirty check stays silent until the first valid record has been shown.
 */
#include "camera/PanelCameraConfig.h"

#include "camera/PanelCameraROI.h"
#include "camera/PixelMaskDialog.h"
#include "utilities/FoldableArea.h"
#include "utilities/NamedWidgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// Type selectors reach the descendants too, so setting this once on a foldable area styles the
// fields inside it.
const QString field_style =
    QStringLiteral("QSpinBox, QDoubleSpinBox, QComboBox, QLineEdit { padding : 2px; padding-left : 5px;}");

// Shutter items and the mode each stands for; modes 2 and 4 have none.
struct ShutterItem {
    // The text is only for display; the mode travels as item data, because index and mode differ
    // from the third item on (index 2 is mode 3).
    const char* text;
    int mode;
};
const ShutterItem shutter_items[] = {
    {"Start and stop by wire", 0},
    {"Start and stop by software", 1},
    {"Start by wire + stop by software", 3},
    {"Start by software + stop by wire", 5},
};

// The box keeps Qt's default of two decimals, so a value is rounded when it is set: 0.126 is held
// and read back as 0.13.
QDoubleSpinBox* double_box(QWidget* parent, const char* name, double minimum, double maximum) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    return box;
}

// The boxes hold ints; larger stored values show as the largest.
int as_box_value(std::uint32_t value) { return int(std::min<std::uint32_t>(value, INT_MAX)); }
// Negative values are cut to 0 first, since the conversion to unsigned would turn -1 into
// 4294967295.
std::uint32_t from_box_value(int value) { return std::uint32_t(std::max(value, 0)); }

} // namespace

// Creates the controls first, then the row table that points to them, then the areas, then the
// connections. The first set_features call has to come last, because it needs the row table, the
// grid and the area's scroll area.
PanelCameraConfig::PanelCameraConfig(QWidget* parent)
    : QWidget(parent),
      shutter_(new QComboBox(this)),
      single_slope_(spin_box(this, "single_slope", 2, INT_MAX)),
      dual_slope_(spin_box(this, "dual_slope", 0, INT_MAX)),
      triple_slope_(spin_box(this, "triple_slope", 0, INT_MAX)),
      frame_count_(spin_box(this, "frame_count", 1, INT_MAX)),
      analog_gain_(spin_box(this, "analog_gain", 0, 480)),
      digital_gain_(double_box(this, "digital_gain", 0.0, 32.0)),
      black_offset_(spin_box(this, "black_offset", 0, 1023)),
      black_cal_offset_(spin_box(this, "black_cal_offset", -511, 1024)),
      shift1_(spin_box(this, "smoother_shift1", 0, 5)),
      mask1_(push_button(this, "mask1", QStringLiteral("Mask1..."))),
      shift2_(spin_box(this, "smoother_shift2", 0, 5)),
      mask2_(push_button(this, "mask2", QStringLiteral("Mask2..."))),
      smooth_(push_button(this, "smooth", QStringLiteral("Smooth on/off"))),
      white_pixel_min_(spin_box(this, "white_pixel_min", 0, 255)),
      dif_min_top_(spin_box(this, "dif_min_top", 0, 63)),
      upscaling_(new QComboBox(this)),
      dif_min_bottom_(spin_box(this, "dif_min_bottom", 0, 63)),
      z_scale_(double_box(this, "z_scale_factor", 0.0, std::numeric_limits<double>::max())),
      z_scale_label_(new QLabel(QStringLiteral("ZScale Factor:"), this)),
      blob_algo_(new QLineEdit(this)),
      roi_(new PanelCameraROI(this)),
      cmos_area_(new FoldableArea(QStringLiteral("CMOS Settings"), this)),
      blob_area_(new FoldableArea(QStringLiteral("Blob Settings"), this)),
      roi_area_(new FoldableArea(QStringLiteral("Hardware region of interest"), this)),
      cmos_content_(nullptr),
      cmos_grid_(nullptr) {
    shutter_->setObjectName(QStringLiteral("shutter_mode"));
    for (const ShutterItem& item : shutter_items) shutter_->addItem(QString::fromLatin1(item.text), item.mode);
    upscaling_->setObjectName(QStringLiteral("upscaling"));
    // Seven items, 1, 2, 4 up to 64, so the index is the base-2 logarithm of the factor.
    // show_params computes the index from that; a changed list needs a changed formula there.
    for (int factor = 1; factor <= 64; factor *= 2) upscaling_->addItem(QString::number(factor));
    blob_algo_->setObjectName(QStringLiteral("blob_algo"));
    z_scale_label_->hide();
    z_scale_->hide();
    smooth_->setCheckable(true);
    shown_params_.reset();
    applied_params_.reset();

    // The order here is the order on screen. rebuild_cmos_rows fills the grid two to a line in
    // this sequence, and each shift stands directly before its mask with the same feature bit so
    // that the pair lands side by side.
    cmos_rows_ = {
        {QStringLiteral("Shutter mode:"), shutter_, feature_shutter_mode},
        {QStringLiteral("Single exposure [us]:"), single_slope_, 0},
        {QStringLiteral("Exposure dual slope [us]:"), dual_slope_, feature_dual_slope},
        {QStringLiteral("Exposure triple slope [us]:"), triple_slope_, feature_triple_slope},
        {QStringLiteral("Frame count:"), frame_count_, feature_frame_count},
        {QStringLiteral("Analog gain:"), analog_gain_, feature_analog_gain},
        {QStringLiteral("Digital gain:"), digital_gain_, feature_digital_gain},
        {QStringLiteral("Black offset:"), black_offset_, feature_black_offset},
        {QStringLiteral("Black cal. offset:"), black_cal_offset_, feature_black_cal_offset},
        {QStringLiteral("Smoother shift1:"), shift1_, feature_smoother1},
        {QStringLiteral("Smoother mask1:"), mask1_, feature_smoother1},
        {QStringLiteral("Smoother shift2:"), shift2_, feature_smoother2},
        {QStringLiteral("Smoother mask2:"), mask2_, feature_smoother2},
    };

    cmos_area_->setContentWidget(build_cmos_area_content());
    cmos_area_->setStyleSheet(field_style);
    blob_area_->setContentWidget(build_blob_area_content());
    blob_area_->setStyleSheet(field_style);
    roi_area_->setContentWidget(roi_);
    for (FoldableArea* area : {cmos_area_, blob_area_, roi_area_}) area->setFolded(false);

    auto* scroll_widget = new QWidget;
    scroll_widget->setObjectName(QStringLiteral("camcfgscrollwidget1"));
    // The id selector keeps the transparent background to this widget; a plain rule would be
    // inherited by the controls inside it.
    scroll_widget->setStyleSheet(QStringLiteral("#camcfgscrollwidget1 {background: transparent;}"));
    auto* scroll_layout = new QVBoxLayout(scroll_widget);
    scroll_layout->setContentsMargins(0, 0, 0, 0);
    scroll_layout->addWidget(cmos_area_);
    scroll_layout->addWidget(blob_area_);
    scroll_layout->addWidget(roi_area_);
    scroll_layout->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("camcfgscrollarea1"));
    scroll->setStyleSheet(QStringLiteral("#camcfgscrollarea1 {border: 0px; background: transparent;}"));
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the widget. Its layout is already in place, which Qt asks
    // for before setWidget.
    scroll->setWidget(scroll_widget);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(mask1_, &QPushButton::clicked, this, &PanelCameraConfig::so_mask1_button);
    connect(mask2_, &QPushButton::clicked, this, &PanelCameraConfig::so_mask2_button);
    // Uses clicked and not toggled, so that set_smoothing can change the button from code without
    // smooth_on_off being emitted.
    connect(smooth_, &QPushButton::clicked, this, &PanelCameraConfig::so_smooth_button);
    connect(blob_algo_, &QLineEdit::editingFinished, this, &PanelCameraConfig::so_blob_algo_edited);
    connect(upscaling_, &QComboBox::editTextChanged, this, &PanelCameraConfig::so_unbinning_changed);
    connect(roi_, &PanelCameraROI::set_hardware_roi, this, &PanelCameraConfig::set_hardware_roi);
    connect(single_slope_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelCameraConfig::so_exposure_or_frame_changed);
    connect(frame_count_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelCameraConfig::so_exposure_or_frame_changed);
    for (QComboBox* box : {shutter_, upscaling_})
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &PanelCameraConfig::so_check_dirty);
    // The exposure and frame count boxes now have two connections each. Qt calls them in the order
    // they were made, so the dirty check runs after so_exposure_or_frame_changed has returned and
    // sees what its receivers changed.
    for (QSpinBox* box : {single_slope_, dual_slope_, triple_slope_, frame_count_, analog_gain_, black_offset_,
                          black_cal_offset_, shift1_, shift2_, white_pixel_min_, dif_min_top_, dif_min_bottom_})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &PanelCameraConfig::so_check_dirty);
    for (QDoubleSpinBox* box : {digital_gain_, z_scale_})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &PanelCameraConfig::so_check_dirty);
    // Each change of the text counts for the dirty state, while blob_algo_changed waits for
    // editingFinished, that is for Return or the loss of focus.
    connect(blob_algo_, &QLineEdit::textChanged, this, &PanelCameraConfig::so_check_dirty);

    // Until a device reports its features only the exposure time shows.
    set_features(0);
    roi_area_->hide();
    follow_smoothing();
}

// Leaves the grid empty; rebuild_cmos_rows fills it. Both pointers are null until this has run, so
// it must precede the first set_features.
QWidget* PanelCameraConfig::build_cmos_area_content() {
    cmos_content_ = new QWidget;
    cmos_grid_ = new QGridLayout(cmos_content_);
    return cmos_content_;
}

// Puts the blob controls into two forms side by side with the algorithm line below. Unlike the
// CMOS grid this layout is built once and does not depend on the features.
QWidget* PanelCameraConfig::build_blob_area_content() {
    auto* content = new QWidget;
    const int width = 14 * fontMetrics().averageCharWidth();
    for (QWidget* box : std::initializer_list<QWidget*>{dif_min_top_, upscaling_, dif_min_bottom_, z_scale_})
        box->setFixedWidth(width);
    auto* left = new QFormLayout;
    left->addRow(QStringLiteral("Dif. Min. top:"), dif_min_top_);
    left->addRow(QStringLiteral("Upscaling:"), upscaling_);
    auto* right = new QFormLayout;
    right->addRow(QStringLiteral("Dif. Min. bottom:"), dif_min_bottom_);
    right->addRow(z_scale_label_, z_scale_);
    auto* forms = new QHBoxLayout;
    forms->addLayout(left);
    forms->addSpacing(2 * fontMetrics().averageCharWidth());
    forms->addLayout(right);
    forms->addStretch();
    auto* algo = new QFormLayout;
    algo->addRow(QStringLiteral("Blob algo:"), blob_algo_);
    auto* layout = new QVBoxLayout(content);
    layout->addLayout(forms);
    layout->addLayout(algo);
    return content;
}

// Keeps the old word beside the new one, because the rebuild shows and hides controls by the
// difference between them.
void PanelCameraConfig::set_features(int features) {
    // features_ starts as ~0, so the constructor's call with 0 gets past this test and builds the
    // grid for the first time. With a start value of 0 the grid would stay empty until a device
    // reported something.
    if (features == features_) return;
    previous_features_ = features_;
    features_ = features;
    roi_area_->setVisible((features_ & feature_hardware_roi) != 0);
    rebuild_cmos_rows();
}

// Labels are thrown away and made anew, while the controls are kept and only moved, so their
// values and connections survive a change of features.
void PanelCameraConfig::rebuild_cmos_rows() {
    // Bits that went away and bits that are new. From 0x9 to 0x18, removed is 0x1 and added is
    // 0x10; 0x8 is in neither, so that control's visibility is left alone.
    const int removed = previous_features_ & ~features_;
    const int added = features_ & ~previous_features_;
    for (auto* labels : {&left_labels_, &right_labels_}) {
        for (QLabel* label : *labels) {
            cmos_grid_->removeWidget(label);
            // deleteLater acts only when control returns to the event loop, so the old label is
            // hidden now to keep it from showing beside its successor.
            label->hide();
            label->deleteLater();
        }
        labels->clear();
    }
    // Every control is placed afresh, so none is added twice.
    for (const CmosRow& row : cmos_rows_) cmos_grid_->removeWidget(row.control);
    cmos_grid_->removeWidget(smooth_);
    cmos_grid_->removeWidget(white_pixel_min_);

    int grid_row = 0;
    bool right_half = false;
    // Ends a half-filled line so that the next entry starts on the left; does nothing when the
    // line is already complete.
    auto close_row = [&] {
        if (right_half) {
            ++grid_row;
            right_half = false;
        }
    };
    auto place = [&](const QString& text, QWidget* control, int mask, int span) {
        if ((mask & removed) || mask == 0) control->hide();
        if ((mask & features_) || mask == 0) {
            auto* label = new QLabel(text, cmos_content_);
            // Created in a panel that may already be on screen.
            label->show();
            const int column = right_half ? 2 : 0;
            cmos_grid_->addWidget(label, grid_row, column);
            cmos_grid_->addWidget(control, grid_row, column + 1, 1, span);
            (right_half ? right_labels_ : left_labels_).push_back(label);
            if (right_half) ++grid_row;
            right_half = !right_half;
        }
        if ((mask & added) || mask == 0) control->show();
    };
    for (const CmosRow& row : cmos_rows_) {
        const bool shutter = row.control == shutter_;
        place(row.label, row.control, row.mask, shutter ? 3 : 1);
        // The line is closed even when the row itself was not placed. So a missing black
        // calibration offset still leaves the smoother rows starting on the left, each shift
        // beside its mask.
        if (shutter || row.control == black_cal_offset_ || row.control == mask2_) close_row();
    }
    const int smoothers = feature_smoother1 | feature_smoother2;
    if (features_ & smoothers) {
        close_row();
        cmos_grid_->addWidget(smooth_, grid_row++, 0);
    }
    if (removed & smoothers)
        smooth_->hide();
    else if (added & smoothers)
        smooth_->show();
    place(QStringLiteral("White Pixel Min:"), white_pixel_min_, feature_white_pixel_min, 1);

    const int char_width = fontMetrics().averageCharWidth();
    auto widest = [](const std::vector<QLabel*>& labels) {
        int width = 0;
        for (const QLabel* label : labels) width = std::max(width, label->sizeHint().width());
        return width;
    };
    // The two label columns are as wide as their widest label plus one character as a gap. This
    // must come before the size hints below are taken, as they include these widths.
    cmos_grid_->setColumnMinimumWidth(0, widest(left_labels_) + char_width);
    cmos_grid_->setColumnMinimumWidth(2, widest(right_labels_) + char_width);
    cmos_content_->adjustSize();
    cmos_area_->updateHeight();
    cmos_area_->scrollArea()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal scroll bar off, content wider than the area could not be reached, so the
    // area may not become narrower than the grid wants to be.
    cmos_area_->scrollArea()->setMinimumWidth(cmos_content_->sizeHint().width());
}

// Fills the controls without touching the smooth button, which set_smoothing controls, and without
// recomputing the dirty state. Call set_applied_params afterwards to have the new contents
// compared.
void PanelCameraConfig::show_params(const CameraParams& record) {
    if (!record.valid) return;
    // Kept mainly for the smoother masks, which read_params and edit_mask take from here.
    shown_params_ = record;
    // Every setter below can fire so_check_dirty, which would compare a half-filled panel. The
    // flag is also true from construction on, so the first valid record is what switches the check
    // on.
    updating_ = true;
    // A mode without an item gives -1, which clears the selection; read_params then reports mode
    // 0.
    shutter_->setCurrentIndex(shutter_->findData(record.shutter_mode));
    {
        // Blocked so that the two boxes do not each announce a partial change; one signal at the
        // end carries both values.
        const QSignalBlocker block_single(single_slope_);
        const QSignalBlocker block_frames(frame_count_);
        single_slope_->setValue(as_box_value(record.single_slope_us));
        frame_count_->setValue(as_box_value(record.frame_count));
    }
    dual_slope_->setValue(as_box_value(record.dual_slope_us));
    triple_slope_->setValue(as_box_value(record.triple_slope_us));
    // Only the whole part is shown: 2.7 appears as 2, and read_params returns 2 as well.
    digital_gain_->setValue(std::trunc(record.digital_gain));
    black_cal_offset_->setValue(record.black_cal_offset);
    analog_gain_->setRange(0, 480);
    analog_gain_->setValue(as_box_value(record.analog_gain));
    black_offset_->setRange(0, 64);
    black_offset_->setValue(as_box_value(record.black_offset));
    shift1_->setValue(as_box_value(record.smoother_shift1));
    shift2_->setValue(as_box_value(record.smoother_shift2));
    white_pixel_min_->setRange(0, 255);
    white_pixel_min_->setValue(record.white_pixel_min);
    // 0 clears the selection and is read back as 0. Other factors up to 64 round down to a power
    // of two: 8 selects index 3, and 12 also gives 3 and so shows 8. Above 64 the selection stays
    // as it was.
    if (record.unbinning == 0)
        upscaling_->setCurrentIndex(-1);
    else if (record.unbinning <= 64)
        upscaling_->setCurrentIndex(int(std::floor(std::log2(double(record.unbinning)))));
    dif_min_top_->setValue(as_box_value(record.dif_min_top));
    dif_min_bottom_->setValue(as_box_value(record.dif_min_bottom));
    z_scale_->setValue(record.z_scale_factor);
    blob_algo_->setText(QString::fromStdString(record.blob_algo_name));
    updating_ = false;
    // Sends what the boxes hold, not what the record says, since they limit the value: a stored
    // exposure of 0 is shown and announced as 2.
    emit exposure_or_frames_changed(single_slope_->value(), frame_count_->value());
}

// Builds the whole record from the controls, including those hidden for lack of a feature or in a
// hidden area, so hidden boxes still contribute their values.
void PanelCameraConfig::read_params(CameraParams& record) const {
    record.reset();
    record.valid = true;
    record.error_text.clear();
    record.shutter_mode = shutter_->currentIndex() < 0 ? 0 : shutter_->currentData().toInt();
    record.single_slope_us = from_box_value(single_slope_->value());
    record.dual_slope_us = from_box_value(dual_slope_->value());
    record.triple_slope_us = from_box_value(triple_slope_->value());
    record.frame_count = from_box_value(frame_count_->value());
    record.analog_gain = from_box_value(analog_gain_->value());
    record.digital_gain = digital_gain_->value();
    record.black_offset = from_box_value(black_offset_->value());
    record.black_cal_offset = black_cal_offset_->value();
    // 0 and 1 are no thresholds the sensor takes.
    const int white = white_pixel_min_->value();
    // Only the returned record is corrected; the box goes on showing the 0 or 1 that was entered.
    record.white_pixel_min = std::uint8_t(white == 0 ? 255 : white == 1 ? 2 : white);
    record.unbinning = upscaling_->currentIndex() < 0 ? 0 : upscaling_->currentText().toUInt();
    record.dif_min_top = from_box_value(dif_min_top_->value());
    record.dif_min_bottom = from_box_value(dif_min_bottom_->value());
    record.z_scale_factor = z_scale_->value();
    record.blob_algo_name = blob_algo_->text().toStdString();
    // With smoothing off the record carries zero shifts and identity masks, whatever the boxes
    // show. The boxes and shown_params_ keep their values, so switching smoothing on again brings
    // them back.
    if (smooth_->isChecked()) {
        record.smoother_shift1 = from_box_value(shift1_->value());
        record.smoother_shift2 = from_box_value(shift2_->value());
        record.smoother_pixel_mask1 = shown_params_.smoother_pixel_mask1;
        record.smoother_pixel_mask2 = shown_params_.smoother_pixel_mask2;
    } else {
        record.smoother_shift1 = 0;
        record.smoother_shift2 = 0;
        set_identity_smoother_mask(record.smoother_pixel_mask1);
        set_identity_smoother_mask(record.smoother_pixel_mask2);
    }
}

// Emits only when the state flips, so a run of edits gives one signal. dirty_ starts as true,
// hence the first comparison that finds both records equal emits dirty_changed(false).
void PanelCameraConfig::so_check_dirty() {
    if (updating_) return;
    CameraParams shown;
    read_params(shown);
    // A copy, because the changes below serve this comparison only. If a shift of 3 was applied
    // and smoothing is now off, the read record has 0; setting 0 here too keeps that from counting
    // as an edit, while applied_params_ still holds the 3.
    CameraParams applied = applied_params_;
    if (!smooth_->isChecked()) {
        // Compared as the read record is, so that masks off count as equal.
        applied.smoother_shift1 = 0;
        applied.smoother_shift2 = 0;
        set_identity_smoother_mask(applied.smoother_pixel_mask1);
        set_identity_smoother_mask(applied.smoother_pixel_mask2);
    }
    const bool dirty = !shown.same_as(applied);
    if (dirty == dirty_) return;
    dirty_ = dirty;
    emit dirty_changed(dirty_);
}

// Sets the reference for the dirty state and compares at once, so dirty_changed may be emitted
// before this returns.
void PanelCameraConfig::set_applied_params(const CameraParams& record) {
    applied_params_ = record;
    so_check_dirty();
}

// The shifts and masks can be edited only while smoothing is on, as read_params ignores them
// otherwise.
void PanelCameraConfig::follow_smoothing() {
    const bool on = smooth_->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{mask1_, mask2_, shift1_, shift2_}) widget->setEnabled(on);
}

// Runs for a user's click, after Qt has toggled the button, so isChecked already gives the new
// state. The dirty state is not recomputed here.
void PanelCameraConfig::so_smooth_button() {
    follow_smoothing();
    emit smooth_on_off(smooth_->isChecked());
}

// setChecked does not emit clicked, so the dependent controls have to be updated by hand, and
// smooth_on_off is not emitted.
void PanelCameraConfig::set_smoothing(bool on) {
    smooth_->setChecked(on);
    follow_smoothing();
}

bool PanelCameraConfig::is_smoothing() const { return smooth_->isChecked(); }

void PanelCameraConfig::so_mask1_button() { edit_mask(1); }
void PanelCameraConfig::so_mask2_button() { edit_mask(2); }

// Any value other than 1 means mask 2. The result goes into shown_params_ only: it reaches a
// record through read_params while smoothing is on, and the next valid show_params replaces it.
void PanelCameraConfig::edit_mask(int which) {
    PixelMask& mask = which == 1 ? shown_params_.smoother_pixel_mask1 : shown_params_.smoother_pixel_mask2;
    PixelAccess access(mask);
    PixelMaskDialog dialog(8, 5, access, this);
    dialog.setWindowTitle(QStringLiteral("Smoother Mask"));
    if (dialog.exec() == QDialog::Accepted) mask = access.mask();
    // No control's signal reports a mask change, so the comparison is started here.
    so_check_dirty();
}

void PanelCameraConfig::so_blob_algo_edited() { emit blob_algo_changed(true); }

void PanelCameraConfig::so_unbinning_changed() {}

// Tells the two boxes apart by sender(), so it works only as a slot of their signals. Their
// minimums are 2 and 1, which leaves 0 free to mean unchanged: a new frame count of 5 is sent as
// (0, 5).
void PanelCameraConfig::so_exposure_or_frame_changed(int value) {
    const bool exposure = sender() == single_slope_;
    // A receiver may answer by calling update_exposure_and_frames. The blockers keep that from
    // re-entering this slot and sending the change round again.
    const QSignalBlocker block_single(single_slope_);
    const QSignalBlocker block_frames(frame_count_);
    emit exposure_or_frames_changed(exposure ? value : 0, exposure ? 0 : value);
}

// Called from outside a running change, a new value is announced again through
// exposure_or_frames_changed. Qt emits valueChanged only for a real change, so setting the same
// value again ends the exchange.
void PanelCameraConfig::update_exposure_and_frames(int exposure, int frames) {
    if (exposure > 0) single_slope_->setValue(exposure);
    if (frames > 0) frame_count_->setValue(frames);
}

void PanelCameraConfig::update_camera_read_roi(uint xmin, uint xsize, uint ymin, uint ysize) {
    roi_->update_read_roi(xmin, xsize, ymin, ysize);
}

void PanelCameraConfig::get_camera_hw_roi(uint* xmin, uint* xsize, uint* ymin, uint* ysize) {
    roi_->get_hw_roi(xmin, xsize, ymin, ysize);
}

void PanelCameraConfig::set_controls_enabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{shutter_, single_slope_, dual_slope_, triple_slope_,
                                                           frame_count_, analog_gain_, digital_gain_, black_offset_,
                                                           black_cal_offset_, white_pixel_min_, smooth_, dif_min_top_,
                                                           upscaling_, dif_min_bottom_, z_scale_, blob_algo_})
        widget->setEnabled(enabled);
    // The shift and mask controls are left out of the list above because their state depends on
    // the smooth button; it is restored from there.
    follow_smoothing();
    roi_->set_controls_enabled(enabled);
}

// Affects visibility only; read_params still takes the blob values from the hidden controls.
void PanelCameraConfig::show_blob_settings(bool show) { blob_area_->setVisible(show); }

unsigned PanelCameraConfig::upscaling() const {
    return upscaling_->currentIndex() < 0 ? 0 : upscaling_->currentText().toUInt();
}

bool PanelCameraConfig::roi_at_startup() const { return roi_->at_startup(); }

void PanelCameraConfig::request_hardware_roi() { roi_->request(); }

// Stores the folding states and the region of interest, not the camera settings in the other
// controls. The prefix is joined directly to the key, so it must bring its own separator: "cam/"
// gives "cam/cmos_folded".
void PanelCameraConfig::save(QSettings& store, const QString& prefix) const {
    store.setValue(prefix + QStringLiteral("cmos_folded"), cmos_area_->isFolded());
    store.setValue(prefix + QStringLiteral("blob_folded"), blob_area_->isFolded());
    store.setValue(prefix + QStringLiteral("hwroi_folded"), roi_area_->isFolded());
    roi_->save(store, prefix + QStringLiteral("hwroi/"));
}

// A missing key means unfolded, the same state the constructor sets.
void PanelCameraConfig::load(QSettings& store, const QString& prefix) {
    cmos_area_->setFolded(store.value(prefix + QStringLiteral("cmos_folded"), false).toBool());
    blob_area_->setFolded(store.value(prefix + QStringLiteral("blob_folded"), false).toBool());
    roi_area_->setFolded(store.value(prefix + QStringLiteral("hwroi_folded"), false).toBool());
    roi_->load(store, prefix + QStringLiteral("hwroi/"));
}
