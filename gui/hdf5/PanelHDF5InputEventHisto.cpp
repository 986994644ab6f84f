/*
 * Turns the choices in a form of spin and combo boxes into an HDF5EventHistoConfig and shows the
 * memory that configuration asks for. The edit handlers end in slot_update_required_memory, which
 * calls config(), so the figure shown comes from the same reading of the boxes that a caller gets.
 * The histogram size is held twice: in the boxes, and as a reference size with its binning, from
 * which the boxes are refilled when the binning changes. set_file supplies the counts that bound
 * the ranges and the reader that turns measurements into frames. The two buttons are passed on as
 * signals.
 */
#include "hdf5/PanelHDF5InputEventHisto.h"

#include "hdf5/HDF5InputFile.h"
#include "image/Data.h"
#include "image/ImageStatusLabels.h"
#include "utilities/ElidedPathLabel.h"
#include "utilities/NamedWidgets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Limits what the size boxes can show, whatever the binning. The reference size behind them may be
// larger.
constexpr int max_histo_size = 16384;

QComboBox* combo_box(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Config fields are 32-bit; file counts and lookups may not fit.
int32_t to_i32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A size scaled from one binning to another. The reference may come from a
// file's ROI of any size, so the product is formed in 64 bits.
int scaled(int size, int from_binning, int to_binning) {
    // binning() gives 0 when the combo box has no current item, so this also keeps the division
    // below from dividing by zero.
    if (to_binning <= 0) return size;
    // Multiplying first keeps precision: 2048 from binning 1 to 4 gives 512, and 100 from 2 to 1
    // gives 200. The division truncates, so 32 from 1 to 64 gives 0, which a size box then raises
    // to its minimum of 1.
    return to_i32(int64_t(size) * from_binning / to_binning);
}

// The layout has no parent until QFormLayout::addRow takes it over. The stretch at the end takes
// up the spare width, so the widgets stay together on the left.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return layout;
}

} // namespace

PanelHDF5InputEventHisto::PanelHDF5InputEventHisto(QWidget* parent)
    : QWidget(parent),
      size_x_(spin_box(this, "histo_size_x", 1, max_histo_size)),
      size_y_(spin_box(this, "histo_size_y", 1, max_histo_size)),
      binning_(combo_box(this, "binning")),
      pixel_format_(combo_box(this, "pixel_format")),
      grouping_(combo_box(this, "grouping")),
      subset_(combo_box(this, "subset")),
      meas_from_(spin_box(this, "meas_from", 1, INT_MAX)),
      meas_to_(spin_box(this, "meas_to", 1, INT_MAX)),
      frame_from_(spin_box(this, "frame_from", 1, INT_MAX)),
      frame_to_(spin_box(this, "frame_to", 1, INT_MAX)),
      required_memory_(new QLabel(this)),
      view_(new QPushButton(QStringLiteral("view histogram"), this)),
      export_(new QPushButton(QStringLiteral("export to TIFF"), this)),
      status_(new ElidedPathLabel(this)) {
    required_memory_->setObjectName(QStringLiteral("required_memory"));
    view_->setObjectName(QStringLiteral("view_histogram"));
    export_->setObjectName(QStringLiteral("export_histograms"));
    status_->setObjectName(QStringLiteral("histogram_export_status"));
    // Seven entries, 1 to 64 in powers of two. The item data carries the number itself, which is
    // what binning() reads, so the order of the entries has no meaning elsewhere. The other combo
    // boxes carry their codes the same way.
    for (int b = 1; b <= 64; b *= 2) binning_->addItem(QString::number(b), b);
    for (int code = 0; code <= 5; ++code) pixel_format_->addItem(QString::fromLatin1(pixel_format_name(code)), code);
    grouping_->addItem(QStringLiteral("collapse all"), int(HDF5EventHistoConfig::collapse_all));
    grouping_->addItem(QStringLiteral("separate measurements"), int(HDF5EventHistoConfig::separate_measurements));
    grouping_->addItem(QStringLiteral("separate frames"), int(HDF5EventHistoConfig::separate_frames));
    subset_->addItem(QStringLiteral("no subset"), int(HDF5EventHistoConfig::no_subset));
    subset_->addItem(QStringLiteral("select measurements"), int(HDF5EventHistoConfig::select_measurements));
    subset_->addItem(QStringLiteral("select frames"), int(HDF5EventHistoConfig::select_frames));
    const int range_width = 7 * fontMetrics().averageCharWidth();
    for (QSpinBox* box : {meas_from_, meas_to_, frame_from_, frame_to_}) box->setMinimumWidth(range_width);

    auto* form = new QFormLayout;
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(size_x_);
    size_row->addSpacing(6);
    size_row->addWidget(new QLabel(QStringLiteral("y"), this));
    size_row->addWidget(size_y_);
    size_row->addStretch(1);
    form->addRow(QStringLiteral("histogram size x"), size_row);
    form->addRow(QStringLiteral("binning"), row({binning_}));
    form->addRow(QStringLiteral("pixel format"), row({pixel_format_}));
    form->addRow(QStringLiteral("grouping"), row({grouping_}));
    form->addRow(QStringLiteral("subset"), row({subset_}));
    form->addRow(QStringLiteral("measurement range"), row({meas_from_, meas_to_}));
    form->addRow(QStringLiteral("frame range"), row({frame_from_, frame_to_}));
    form->addRow(QStringLiteral("required memory"), row({required_memory_}));
    form->addRow(view_);
    form->addRow(export_);
    form->addRow(status_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);

    // The connections come after the boxes are filled: the first addItem on an empty combo box
    // already changes its current index, and the slots would otherwise run on a half-built panel.
    connect(view_, &QPushButton::clicked, this, &PanelHDF5InputEventHisto::viewRequested);
    connect(export_, &QPushButton::clicked, this, &PanelHDF5InputEventHisto::exportToTiffRequested);
    connect(size_x_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelHDF5InputEventHisto::slot_histo_size_x_changed);
    connect(size_y_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelHDF5InputEventHisto::slot_histo_size_y_changed);
    connect(binning_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PanelHDF5InputEventHisto::slot_binning_changed);
    connect(pixel_format_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PanelHDF5InputEventHisto::slot_update_required_memory);
    for (QSpinBox* box : {meas_from_, meas_to_, frame_from_, frame_to_})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this,
                &PanelHDF5InputEventHisto::slot_update_required_memory);
    connect(grouping_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PanelHDF5InputEventHisto::slot_groupmode_changed);
    connect(subset_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PanelHDF5InputEventHisto::slot_subsetmode_changed);

    // A default QSize is -1 by -1. Taking over what the boxes show gives slot_binning_changed a
    // real size to scale even if set_histo_size has not been called.
    reference_size_ = QSize(size_x_->value(), size_y_->value());
    enable_ranges();
    slot_update_required_memory();
}

// Takes the counts from the reader, or zeros for a null one, and opens the ranges up to the last
// measurement and frame. The "from" boxes keep their value as far as the new maximum allows.
void PanelHDF5InputEventHisto::set_file(HDF5InputFile* reader) {
    reader_ = reader;
    measurement_count_ = reader ? reader->measurement_count() : 0;
    frame_count_ = reader ? reader->frame_count() : 0;
    {
        // Each setMaximum or setValue could otherwise run slot_update_required_memory while the
        // ranges still mix the old file with the new. One update at the end covers them all.
        const QSignalBlocker b1(meas_from_), b2(meas_to_), b3(frame_from_), b4(frame_to_);
        // The counts are unsigned 32-bit, so one above INT_MAX would turn negative in the box.
        // With a count of 0, QSpinBox lowers its minimum to 0 as well, and the box shows 0.
        const int measurements = int(std::min<uint32_t>(measurement_count_, INT_MAX));
        const int frames = int(std::min<uint32_t>(frame_count_, INT_MAX));
        meas_from_->setMaximum(measurements);
        meas_to_->setMaximum(measurements);
        meas_to_->setValue(measurements);
        frame_from_->setMaximum(frames);
        frame_to_->setMaximum(frames);
        frame_to_->setValue(frames);
    }
    fix_subset();
    enable_ranges();
    slot_update_required_memory();
}

void PanelHDF5InputEventHisto::set_histo_size(const QSize& size) {
    size_x_->setValue(size.width());
    size_y_->setValue(size.height());
    // This must follow the two setValue calls, whose slots rewrite the reference from the boxes.
    // It also keeps a size the boxes cannot show: a width of 20000 appears as 16384 here, yet
    // gives 10000 at binning 2.
    reference_size_ = size;
    reference_binning_ = 1;
}

int PanelHDF5InputEventHisto::binning() const { return binning_->currentData().toInt(); }

int PanelHDF5InputEventHisto::subset() const { return subset_->currentData().toInt(); }

// Restates the reference at the current binning before one side of it is replaced. With 256 x 256
// at binning 1 and the box now at 2, it becomes 128 x 128; typing 100 for x then gives 100 x 128.
// Without this step the height of 256 would be read as a size at binning 2.
void PanelHDF5InputEventHisto::adopt_reference() {
    const int b = binning();
    reference_size_ = QSize(scaled(reference_size_.width(), reference_binning_, b),
                            scaled(reference_size_.height(), reference_binning_, b));
    reference_binning_ = b;
}

void PanelHDF5InputEventHisto::slot_histo_size_x_changed(int value) {
    adopt_reference();
    reference_size_.setWidth(value);
    slot_update_required_memory();
}

void PanelHDF5InputEventHisto::slot_histo_size_y_changed(int value) {
    adopt_reference();
    reference_size_.setHeight(value);
    slot_update_required_memory();
}

void PanelHDF5InputEventHisto::slot_binning_changed(int) {
    const int b = binning();
    {
        // Unblocked, the size slots would adopt the truncated values as the new reference. Since
        // it stays untouched, 255 shows as 63 at binning 4 and returns as 255 at binning 1;
        // scaling back from the box would give 252.
        const QSignalBlocker bx(size_x_), by(size_y_);
        size_x_->setValue(scaled(reference_size_.width(), reference_binning_, b));
        size_y_->setValue(scaled(reference_size_.height(), reference_binning_, b));
    }
    slot_update_required_memory();
}

// When setCurrentIndex changes the box, slot_subsetmode_changed runs from within this call. That
// nested run calls fix_subset again, finds measurements selected and changes nothing, so the
// recursion ends there.
void PanelHDF5InputEventHisto::fix_subset() {
    // Measurements cannot be separated within a selection of frames.
    if (grouping_->currentData().toInt() == HDF5EventHistoConfig::separate_measurements &&
        subset() == HDF5EventHistoConfig::select_frames)
        subset_->setCurrentIndex(subset_->findData(int(HDF5EventHistoConfig::select_measurements)));
}

void PanelHDF5InputEventHisto::enable_ranges() {
    const int s = subset();
    meas_from_->setEnabled(s == HDF5EventHistoConfig::select_measurements);
    meas_to_->setEnabled(s == HDF5EventHistoConfig::select_measurements);
    frame_from_->setEnabled(s == HDF5EventHistoConfig::select_frames);
    frame_to_->setEnabled(s == HDF5EventHistoConfig::select_frames);
}

void PanelHDF5InputEventHisto::slot_groupmode_changed(int) {
    // No enable_ranges is needed here: if this changes the subset, the subset box's own signal
    // runs slot_subsetmode_changed, which sets the enabling.
    fix_subset();
    slot_update_required_memory();
}

void PanelHDF5InputEventHisto::slot_subsetmode_changed(int) {
    // fix_subset may change the box again; the enabling follows what it
    // shows afterwards, not the index this call was made for.
    fix_subset();
    enable_ranges();
    slot_update_required_memory();
}

void PanelHDF5InputEventHisto::slot_update_required_memory() {
    required_memory_->setText(QStringLiteral("%1 bytes").arg(group_digits(config().required_memory())));
}

const QLabel& PanelHDF5InputEventHisto::status_label() const { return *status_; }

void PanelHDF5InputEventHisto::show_status(const QString& text, const QString& path) {
    status_->show_text(text, path);
}

// Boxes count from 1, the configuration from 0, and both ends of a range are inclusive. Without a
// file the counts are 0, so the last indices under "no subset" come out as -1 before normalise()
// is called.
HDF5EventHistoConfig PanelHDF5InputEventHisto::config() const {
    HDF5EventHistoConfig c;
    c.size_x = size_x_->value();
    c.size_y = size_y_->value();
    c.binning = binning();
    c.pixel_format = pixel_format_->currentData().toInt();
    c.grouping = grouping_->currentData().toInt();
    c.subset = subset();
    const int64_t last_measurement = int64_t(measurement_count_) - 1;
    const int64_t last_frame = int64_t(frame_count_) - 1;
    switch (c.subset) {
    case HDF5EventHistoConfig::no_subset:
        c.meas_first = 0;
        c.meas_last = to_i32(last_measurement);
        c.frame_first = 0;
        c.frame_last = to_i32(last_frame);
        break;
    case HDF5EventHistoConfig::select_measurements: {
        const int64_t first = int64_t(meas_from_->value()) - 1;
        const int64_t last = int64_t(meas_to_->value()) - 1;
        c.meas_first = to_i32(first);
        c.meas_last = to_i32(last);
        // A measurement map that lacks an entry widens the bound to the
        // whole file rather than leave it undefined.
        const auto first_frame = [this](int64_t m) -> std::optional<uint32_t> {
            // m is -1 when the box shows 0 for a file without measurements; cast to unsigned it
            // would become a huge index.
            if (!reader_ || m < 0) return std::nullopt;
            return reader_->first_frame_of_measurement(uint64_t(m));
        };
        const std::optional<uint32_t> begin = first_frame(first);
        c.frame_first = begin ? to_i32(*begin) : 0;
        // The range ends one frame before the next measurement starts. If three measurements start
        // at frames 0, 10 and 25, selecting only the second gives frames 10 to 24. The last one
        // has no successor to ask for, so it runs to the end of the file.
        const std::optional<uint32_t> end = last + 1 == int64_t(measurement_count_) ? std::nullopt
                                                                                    : first_frame(last + 1);
        c.frame_last = end ? to_i32(int64_t(*end) - 1) : to_i32(last_frame);
        break;
    }
    case HDF5EventHistoConfig::select_frames:
        c.meas_first = 0;
        c.meas_last = 0;
        c.frame_first = frame_from_->value() - 1;
        c.frame_last = frame_to_->value() - 1;
        break;
    default: break;
    }
    // The "from" and "to" boxes are not held in order by this panel, so a range can still be
    // reversed when it gets here.
    c.normalise();
    return c;
}
