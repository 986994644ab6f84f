/*
 * Shows a recording's summary in labels and lets a spin box choose the measurement that some of
 * them describe. set_file stores the reader and fills in the values of the whole file, then calls
 * slot_select_measurement_ for the first measurement. Later changes of the spin box run the same
 * slot, which asks the stored reader again, so the reader has to stay alive as long as the panel
 * uses it.
 */
#include "hdf5/PanelHDF5InputOverview.h"

#include "hdf5/HDF5InputFile.h"
#include "image/Data.h"
#include "image/ImageStatusLabels.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace {

QLabel* value_label(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QString size_text(uint64_t width, uint64_t height) { return QStringLiteral("%1 x %2").arg(width).arg(height); }

} // namespace

PanelHDF5InputOverview::PanelHDF5InputOverview(QWidget* parent)
    : QWidget(parent),
      comment_(new QPlainTextEdit(this)),
      measurement_count_(value_label(this, "measurement_count")),
      frames_in_measurement_(value_label(this, "frames_in_measurement")),
      first_frame_(value_label(this, "first_frame")),
      total_frames_(value_label(this, "total_frames")),
      frame_size_(value_label(this, "frame_size")),
      frame_position_(value_label(this, "frame_position")),
      pixel_format_(value_label(this, "pixel_format")),
      blob_count_(value_label(this, "blob_count")),
      selector_(new QSpinBox(this)) {
    comment_->setObjectName(QStringLiteral("comment"));
    comment_->setReadOnly(true);
    // Room for four lines of text, plus the frame and the document margin above and below; longer
    // comments scroll.
    comment_->setMaximumHeight(4 * QFontMetrics(comment_->font()).lineSpacing() + 2 * comment_->frameWidth() +
                               int(comment_->document()->documentMargin() * 2));
    selector_->setObjectName(QStringLiteral("select_measurement"));
    selector_->setMinimum(1);

    auto* measurements = new QHBoxLayout;
    measurements->addWidget(measurement_count_);
    measurements->addSpacing(10);
    measurements->addWidget(new QLabel(QStringLiteral("select: "), this));
    measurements->addWidget(selector_);
    measurements->addStretch(1);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("user comment: "), comment_);
    form->addRow(QStringLiteral("measurements: "), measurements);
    form->addRow(QStringLiteral("total image frames: "), total_frames_);
    form->addRow(QStringLiteral("frames in measurement: "), frames_in_measurement_);
    form->addRow(QStringLiteral("1st frame of measurement: "), first_frame_);
    form->addRow(QStringLiteral("frame size: "), frame_size_);
    form->addRow(QStringLiteral("frame position: "), frame_position_);
    form->addRow(QStringLiteral("pixel format: "), pixel_format_);
    form->addRow(QStringLiteral("total blob count: "), blob_count_);

    connect(selector_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelHDF5InputOverview::slot_select_measurement_);
}

void PanelHDF5InputOverview::set_file(HDF5InputFile* reader) {
    // Stored before the selector is touched, because changing its maximum or value can run the
    // slot at once, and that must query the new file.
    reader_ = reader;
    comment_->clear();
    if (!reader_ || !reader_->is_open()) {
        // So that the user learns why the overview stays empty.
        comment_->setPlainText(QStringLiteral("Could not open HDF5 file"));
        return;
    }
    // insertPlainText adds to what is there, which is why the box is cleared first.
    comment_->insertPlainText(QString::fromStdString(reader_->user_comment()));
    const uint32_t measurements = reader_->measurement_count();
    measurement_count_->setText(QStringLiteral("%1").arg(measurements));
    frames_in_measurement_->setText(QStringLiteral("%1").arg(reader_->frames_in_measurement(0)));
    // This and the frame size taken from image 0 are starting values. The slot call at the end
    // replaces them where the file has a first frame or an ROI for the first measurement;
    // otherwise they remain.
    first_frame_->setText(QStringLiteral("#1"));
    total_frames_->setText(QStringLiteral("%1").arg(reader_->image_count()));
    const HDF5InputFile::ImageInfo image = reader_->image_info(0);
    frame_size_->setText(size_text(image.width, image.height));
    pixel_format_->setText(QString::fromLatin1(pixel_format_name(image.pixel_format)));
    blob_count_->setText(group_digits(reader_->blob_count()));
    // The count is unsigned and is capped so that it cannot turn negative as an int. A count of 0
    // pulls the minimum down to 0 too, and the selector then shows 0.
    selector_->setMaximum(int(std::min<uint32_t>(measurements, INT_MAX)));
    selector_->setValue(1);
    // The value may not have changed, so the slot is called directly.
    slot_select_measurement_(1);
}

int PanelHDF5InputOverview::selected_measurement() const { return selector_->value(); }

void PanelHDF5InputOverview::slot_select_measurement_(int a) {
    if (!reader_ || !reader_->is_open()) return;
    // The selector counts from 1, the reader from 0. The subtraction is signed, so a selector at 0
    // gives -1 here.
    const int64_t m = int64_t(a) - 1;
    frames_in_measurement_->setText(QStringLiteral("%1").arg(reader_->frames_in_measurement(m)));
    // The lookups below take an unsigned index, in which -1 would become the largest possible
    // value.
    if (m < 0) return;
    // Values the file lacks leave the labels as the last measurement set them.
    if (const auto roi = reader_->measurement_roi(uint64_t(m))) {
        // The ROI of the selected measurement takes precedence over the size of image 0 that
        // set_file showed.
        frame_size_->setText(size_text(roi->w, roi->h));
        frame_position_->setText(QStringLiteral("(%1, %2)").arg(roi->x).arg(roi->y));
    }
    // Frame numbers are shown from 1: a measurement whose first frame is 10 in the file reads
    // "#11". The sum is formed in 64 bits, so the largest 32-bit frame number does not wrap to 0.
    if (const auto first = reader_->first_frame_of_measurement(uint64_t(m)))
        first_frame_->setText(QStringLiteral("#%1").arg(uint64_t(*first) + 1));
}
