#include "hdf5/PanelHDF5InputTiffExport.h"

#include "hdf5/SizeArithmetic.h"
#include "hdf5/TiffStackExport.h"
#include "image/Data.h"
#include "image/ImageStatusLabels.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

constexpr int max_frame_number = 0x100000;

QSpinBox* frame_box(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(1, max_frame_number);
    box->setEnabled(false);
    return box;
}

// The raw images first .. last of a reader, one read per page.
class Ais : public PipeExport::AbstractImageStack {
public:
    Ais(pHDF5InputFile reader, const HDF5TiffExportConfig& range) : reader_(std::move(reader)) {
        const uint64_t last_image = reader_->image_count() - 1;
        first_ = std::min<uint64_t>(range.first, last_image);
        last_ = std::min<uint64_t>(range.last, last_image);
        if (last_ < first_) std::swap(first_, last_);
    }

    int nr_frames() override { return clamped_int(last_ - first_ + 1); }

    DataView frame(int index) override {
        if (index < 0 || index >= nr_frames()) return DataView();
        return DataView(reader_->read_image(first_ + uint64_t(index)));
    }

private:
    pHDF5InputFile reader_;
    uint64_t first_ = 0;
    uint64_t last_ = 0;
};

} // namespace

PanelHDF5InputTiffExport::PanelHDF5InputTiffExport(QWidget* parent)
    : QWidget(parent),
      all_frames_(new QCheckBox(QStringLiteral("all image frames"), this)),
      from_(frame_box(this, "from")),
      to_(frame_box(this, "to")),
      estimate_(new QLabel(this)),
      export_(new QPushButton(QStringLiteral("export to TIFF"), this)) {
    all_frames_->setObjectName(QStringLiteral("all_image_frames"));
    estimate_->setObjectName(QStringLiteral("estimate"));
    export_->setObjectName(QStringLiteral("export_images"));
    all_frames_->setChecked(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(all_frames_, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("range of frames"), this), 1, 0);
    layout->addWidget(from_, 1, 1);
    layout->addWidget(to_, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("estimated size"), this), 2, 0);
    layout->addWidget(estimate_, 2, 1, 1, 2);
    layout->addWidget(export_, 3, 0, 1, 3);

    connect(all_frames_, &QCheckBox::toggled, this, &PanelHDF5InputTiffExport::slot_all_frames_toggled);
    connect(from_, qOverload<int>(&QSpinBox::valueChanged), this,
            &PanelHDF5InputTiffExport::slot_frame_range_changed);
    connect(to_, qOverload<int>(&QSpinBox::valueChanged), this, &PanelHDF5InputTiffExport::slot_frame_range_changed);
    connect(export_, &QPushButton::clicked, this, &PanelHDF5InputTiffExport::slot_export);
}

void PanelHDF5InputTiffExport::set_file(const HDF5InputFile& reader) {
    if (!reader.is_open()) return;
    image_count_ = clamped_int(reader.image_count());
    const HDF5InputFile::ImageInfo info = reader.image_info(0);
    pixel_format_ = info.pixel_format;
    image_size_ = QSize(clamped_int(info.width), clamped_int(info.height));
    from_->setRange(1, image_count_);
    to_->setRange(1, image_count_);
    from_->setValue(1);
    to_->setValue(image_count_);
    update_estimate();
}

HDF5TiffExportConfig PanelHDF5InputTiffExport::export_config() const {
    HDF5TiffExportConfig config;
    if (all_frames_->isChecked()) {
        config.first = 0;
        config.last = uint32_t(std::max(image_count_, 1) - 1);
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
        const QSignalBlocker block_from(from_), block_to(to_);
        if (to_->value() < from_->value()) to_->setValue(from_->value());
    }
    update_estimate();
}

void PanelHDF5InputTiffExport::slot_export(bool) { emit exportRequested(); }

void PanelHDF5InputTiffExport::update_estimate() {
    const uint64_t frames = all_frames_->isChecked() ? uint64_t(std::max(image_count_, 0))
                                                     : uint64_t(std::abs(int64_t(to_->value()) - from_->value()) + 1);
    uint64_t bytes =
        saturating_product(uint64_t(std::max(image_size_.height(), 0)), uint64_t(std::max(image_size_.width(), 0)));
    bytes = saturating_product(bytes, uint64_t(pixel_format_size(pixel_format_)));
    bytes = saturating_product(bytes, frames);
    estimate_->setText(group_digits(bytes) + QStringLiteral(" bytes"));
}

void hdf5_input_file_to_tiff(const QString& file_name, const pHDF5InputFile& reader,
                             const HDF5TiffExportConfig& range, QWidget* parent) {
    if (!reader || !reader->is_open() || reader->image_count() == 0) return;
    Ais stack(reader, range);
    run_tiff_stack_export(file_name, stack, parent);
}
