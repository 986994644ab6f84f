/*
 * Lets the user pick a range of frames, estimates the size of the TIFF and writes the frames that
 * have an image as pages of one stack. The panel copies what it needs from the reader in set_file
 * and announces an export by a signal; export_config() then gives the range, counted from 0 with
 * both ends included. hdf5_input_file_to_tiff does the writing: it wraps reader and range in an
 * Ais, which the stack exporter asks for pages by index. Estimate and stack both search the list
 * of frames with an image, so they count pages alike.
 */
#include "hdf5/PanelHDF5InputTiffExport.h"

#include "hdf5/SizeArithmetic.h"
#include "hdf5/TiffStackExport.h"
#include "image/DataMetaTypes.h"
#include "image/ImageStatusLabels.h"
#include "utilities/ElidedPathLabel.h"
#include "utilities/NamedWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds until set_file replaces the range with that of the recording.
constexpr int max_frame_number = 0x100000;

QSpinBox* frame_box(QWidget* parent, const char* name) {
    QSpinBox* box = spin_box(parent, name, 1, max_frame_number);
    // Starts disabled to match the "all image frames" box, which the constructor ticks before its
    // signal is connected.
    box->setEnabled(false);
    return box;
}

QString counted(uint64_t n, const char* one, const char* more) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : more));
}

// The frames first .. last that have a raw image, one page each, named after
// the frame as the frame window numbers it; frames without one are skipped.
class Ais : public PipeExport::AbstractImageStack {
public:
    Ais(pHDF5InputFile reader, const HDF5TiffExportConfig& range) : reader_(std::move(reader)) {
        // Needs a span of at least 1, as the unsigned subtraction would wrap at 0. Both ends are
        // then cut to the recording: with a span of 100, a range of 90 to 500 becomes 90 to 99.
        const uint64_t last_frame = reader_->frame_span() - 1;
        first_ = std::min<uint64_t>(range.first, last_frame);
        last_ = std::min<uint64_t>(range.last, last_frame);
        if (last_ < first_) std::swap(first_, last_);
        const std::vector<uint32_t> with_image = reader_->frames_with_image();
        // Both searches rely on the list being in ascending order. With images at frames 0, 2, 3
        // and 7 and a range of 2 to 5, the pages are frames 2 and 3.
        const auto begin = std::lower_bound(with_image.begin(), with_image.end(), first_);
        const auto end = std::upper_bound(begin, with_image.end(), last_);
        pages_.assign(begin, end);
    }

    int nr_frames() override { return clamped_int(pages_.size()); }

    DataView frame(int index) override {
        if (index < 0 || index >= nr_frames()) return DataView();
        // The reader numbers images separately from frames, so the frame number has to be
        // translated first. A frame without an image gives an empty view.
        const std::optional<uint64_t> image = reader_->image_of_frame(pages_[size_t(index)]);
        return image ? DataView(reader_->read_image(*image)) : DataView();
    }

    std::string page_name(int index) override {
        if (index < 0 || index >= nr_frames()) return {};
        return "frame " + std::to_string(uint64_t(pages_[size_t(index)]) + 1);
    }

    uint64_t first() const { return first_; }
    uint64_t last() const { return last_; }
    // Frames in the range less the pages: for 2 to 5 with two pages, 5 - 2 + 1 - 2 = 2. This
    // relies on the constructor having put first_ and last_ in order.
    uint64_t skipped() const { return last_ - first_ + 1 - pages_.size(); }

private:
    pHDF5InputFile reader_;
    uint64_t first_ = 0;
    uint64_t last_ = 0;
    std::vector<uint32_t> pages_; // frame numbers
};

} // namespace

PanelHDF5InputTiffExport::PanelHDF5InputTiffExport(QWidget* parent)
    : QWidget(parent),
      all_frames_(new QCheckBox(QStringLiteral("all image frames"), this)),
      from_(frame_box(this, "from")),
      to_(frame_box(this, "to")),
      estimate_(new QLabel(this)),
      export_(new QPushButton(QStringLiteral("export to TIFF"), this)),
      status_(new ElidedPathLabel(this)) {
    all_frames_->setObjectName(QStringLiteral("all_image_frames"));
    estimate_->setObjectName(QStringLiteral("estimate"));
    export_->setObjectName(QStringLiteral("export_images"));
    status_->setObjectName(QStringLiteral("export_status"));
    // A short export opens and closes its progress dialog in a blink: the
    // panel keeps the word of how it went.
    all_frames_->setChecked(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(all_frames_, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("range of frames"), this), 1, 0);
    layout->addWidget(from_, 1, 1);
    layout->addWidget(to_, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("estimated size"), this), 2, 0);
    layout->addWidget(estimate_, 2, 1, 1, 2);
    layout->addWidget(export_, 3, 0, 1, 3);
    layout->addWidget(status_, 4, 0, 1, 3);

    connect(all_frames_, &QCheckBox::toggled, this, &PanelHDF5InputTiffExport::slot_all_frames_toggled);
    connect(from_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelHDF5InputTiffExport::slot_frame_range_changed);
    connect(to_, qOverload<int>(&QSpinBox::valueChanged), this, &PanelHDF5InputTiffExport::slot_frame_range_changed);
    connect(export_, &QPushButton::clicked, this, &PanelHDF5InputTiffExport::slot_export);
}

// Keeps copies and not the reader, so the estimate can be renewed without the file. A reader that
// is not open changes nothing here.
void PanelHDF5InputTiffExport::set_file(const HDF5InputFile& reader) {
    if (!reader.is_open()) return;
    frame_count_ = clamped_int(reader.frame_span());
    frames_with_image_ = reader.frames_with_image();
    // The first image's size and pixel format stand for all pages, which makes the result an
    // estimate where images differ.
    const HDF5InputFile::ImageInfo info = reader.image_info(0);
    pixel_format_ = info.pixel_format;
    image_size_ = QSize(clamped_int(info.width), clamped_int(info.height));
    from_->setRange(1, std::max(frame_count_, 1));
    to_->setRange(1, std::max(frame_count_, 1));
    from_->setValue(1);
    to_->setValue(frame_count_);
    // Called directly, since boxes that already held these values send no signal.
    update_estimate();
}

HDF5TiffExportConfig PanelHDF5InputTiffExport::export_config() const {
    HDF5TiffExportConfig config;
    if (all_frames_->isChecked()) {
        config.first = 0;
        // The lower bound of 1 keeps an empty recording at frame 0; 0 - 1 would become the largest
        // uint32_t.
        config.last = uint32_t(std::max(frame_count_, 1) - 1);
        return config;
    }
    config.first = uint32_t(std::max(from_->value(), 1) - 1);
    config.last = uint32_t(std::max(to_->value(), 1) - 1);
    if (config.first > config.last) std::swap(config.first, config.last);
    return config;
}

void PanelHDF5InputTiffExport::slot_all_frames_toggled(bool checked) {
    from_->setEnabled(!checked);
    to_->setEnabled(!checked);
    update_estimate();
}

void PanelHDF5InputTiffExport::slot_frame_range_changed(int) {
    {
        // Blocked so that the correction does not run this slot again. With "from" at 10, a "to"
        // of 4 is raised to 10.
        const QSignalBlocker block_from(from_), block_to(to_);
        if (to_->value() < from_->value()) to_->setValue(from_->value());
    }
    update_estimate();
}

void PanelHDF5InputTiffExport::slot_export(bool) { emit exportRequested(); }

void PanelHDF5InputTiffExport::show_status(const QString& text, const QString& path) {
    status_->show_text(text, path);
}

const QLabel& PanelHDF5InputTiffExport::status_label() const { return *status_; }

void PanelHDF5InputTiffExport::update_estimate() {
    // Only frames with an image give a page.
    uint64_t images = frames_with_image_.size();
    if (!all_frames_->isChecked()) {
        // Box values count from 1 and the list from 0, hence the subtractions below. With images
        // at frames 0, 2, 3 and 7, a range of 3 to 6 searches for 2 to 5 and counts two images.
        const int low = std::min(from_->value(), to_->value());
        const int high = std::max(from_->value(), to_->value());
        const auto begin = std::lower_bound(frames_with_image_.begin(), frames_with_image_.end(), uint32_t(low - 1));
        images = uint64_t(std::upper_bound(begin, frames_with_image_.end(), uint32_t(high - 1)) - begin);
    }
    // A QSize that was not set holds -1, which would turn into a huge unsigned factor. As an
    // example, two images of 1024 x 1024 with two bytes a pixel give 4194304 bytes.
    uint64_t bytes =
        saturating_product(uint64_t(std::max(image_size_.height(), 0)), uint64_t(std::max(image_size_.width(), 0)));
    bytes = saturating_product(bytes, uint64_t(pixel_format_size(pixel_format_)));
    bytes = saturating_product(bytes, images);
    estimate_->setText(group_digits(bytes) + QStringLiteral(" bytes"));
}

// Returns silently when there is no open reader or no image at all. A range without images is
// reported to both the status callback and a message box, and no file is written.
void hdf5_input_file_to_tiff(const QString& file_name, const pHDF5InputFile& reader,
                             const HDF5TiffExportConfig& range, QWidget* parent, const TiffExportStatus& status) {
    if (!reader || !reader->is_open() || reader->image_count() == 0) return;
    const auto tell = [&status](const QString& text) {
        if (status) status(text);
    };
    Ais stack(reader, range);
    // Names the range after the stack has cut and ordered it, counted from 1, so the messages can
    // differ from what was requested.
    const QString frames = QStringLiteral("frames %1 to %2").arg(stack.first() + 1).arg(stack.last() + 1);
    if (stack.nr_frames() == 0) {
        const QString nothing = QStringLiteral("No image in %1: nothing was written.").arg(frames);
        tell(nothing);
        QMessageBox::information(parent, QStringLiteral("TIFF export"), nothing);
        return;
    }
    const TiffStackExportResult result = run_told_tiff_stack_export(file_name, stack, parent, status);
    // The extra message is for finished exports that left frames out, for example "Exported frames
    // 3 to 6: 2 pages written, 2 frames without an image skipped."
    if (!result.done || stack.skipped() == 0) return;
    QMessageBox::information(parent, QStringLiteral("TIFF export"),
                             QStringLiteral("Exported %1: %2 written, %3 without an image skipped.")
                                 .arg(frames, counted(uint64_t(stack.nr_frames()), "page", "pages"),
                                      counted(stack.skipped(), "frame", "frames")));
}
