/*
 * Turns the choices in a form of combo boxes and a region panel into one parameter record, and
 * emits it when the button is clicked. get_params gathers the record, starting with the region
 * panel's share, and _create_slot sends it. The page keeps no values apart from its widgets, so
 * save and load work on them directly, under the caller's key prefix. The order of the combo items
 * matters, because indexes are both sent and stored.
 */
#include "image/PanelNewImage.h"

#include "image/PanelRoiBinning.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace {

QComboBox* combo_box(QWidget* parent, const char* name, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

// A stored index outside the box falls back to the given one.
void set_stored_index(QComboBox* box, const QVariant& stored, int fallback) {
    // toInt gives 0 for text that is no number, so such a value selects the first item and not the
    // fallback. A stored 7 in the four-item pixel format box gives the fallback, 2.
    const int index = stored.toInt();
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : fallback);
}

} // namespace

PanelNewImage::PanelNewImage(QWidget* parent)
    : QWidget(parent),
      roi_(new PanelRoiBinning(this)),
      pixel_format_(combo_box(this, "pixel_format", {"8-bit", "16-bit", "32-bit", "64-bit"})),
      colour_map_(combo_box(this, "colour_map", {"Black-White", "Black-Blue-White", "Black-Red-Yellow-White"})),
      data_source_(combo_box(this, "data_source", {})),
      create_(new QPushButton(QStringLiteral("Create"), this)) {
    create_->setObjectName(QStringLiteral("create"));
    pixel_format_->setCurrentIndex(2);
    // The item data carries the record's datasource code, since the order on screen differs from
    // it: Camera Image is at index 1 but sends 2.
    data_source_->addItem(QStringLiteral("All"), 0);
    data_source_->addItem(QStringLiteral("Camera Image"), 2);
    data_source_->addItem(QStringLiteral("Blob Finder"), 1);
    // The display maps grey levels only.
    colour_map_->hide();

    auto* additional = new QGroupBox(QStringLiteral("Additional parameters"), this);
    auto* format_row = new QHBoxLayout;
    format_row->addWidget(new QLabel(QStringLiteral("Pixel format:"), additional));
    format_row->addWidget(pixel_format_);
    format_row->addStretch();
    auto* source_row = new QHBoxLayout;
    source_row->addWidget(colour_map_);
    source_row->addWidget(new QLabel(QStringLiteral("Data source:"), additional));
    source_row->addWidget(data_source_);
    source_row->addStretch();
    auto* additional_layout = new QVBoxLayout(additional);
    additional_layout->addLayout(format_row);
    additional_layout->addLayout(source_row);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch();
    button_row->addWidget(create_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roi_);
    layout->addWidget(additional);
    layout->addLayout(button_row);
    layout->addStretch();

    connect(create_, &QPushButton::clicked, this, &PanelNewImage::_create_slot);
}

void PanelNewImage::get_params(PipeImage2dParamsPOD& params) const {
    roi_->fill_params(params);
    // Here the index itself is the pixel format code, so the items must stay in the order 8, 16,
    // 32, 64 bits for codes 0 to 3.
    params.bitsize = pixel_format_->currentIndex();
    params.datasource = data_source_->currentData().toInt();
    params.colorspace = colour_map_->currentIndex();
}

void PanelNewImage::_create_slot() {
    PipeImage2dParamsPOD params;
    get_params(params);
    emit create_image(params);
}

void PanelNewImage::set_create_enabled(bool enabled) { create_->setEnabled(enabled); }

bool PanelNewImage::create_enabled() const { return create_->isEnabled(); }

void PanelNewImage::use_hardware_roi(uint xmin, uint xsize, uint ymin, uint ysize) {
    if (!roi_->auto_roi()) return;
    // Values above INT_MAX would turn negative in a plain cast and end at the box's minimum;
    // capped, they end at its maximum.
    const auto as_int = [](uint value) { return value > uint(INT_MAX) ? INT_MAX : int(value); };
    roi_->set_offset_x(as_int(xmin));
    roi_->set_size_x(as_int(xsize));
    roi_->set_offset_y(as_int(ymin));
    roi_->set_size_y(as_int(ysize));
}

void PanelNewImage::setFrames(int) {}

void PanelNewImage::save(QSettings& store, const QString& prefix) {
    roi_->save(store, prefix);
    store.setValue(prefix + QStringLiteral("bitsize"), pixel_format_->currentIndex());
    store.setValue(prefix + QStringLiteral("colorspace"), colour_map_->currentIndex());
    // Stores the position and not the item data that get_params sends, so load has to read it as
    // an index. Reordering the items would change what stored settings select.
    store.setValue(prefix + QStringLiteral("datasource"), data_source_->currentIndex());
}

void PanelNewImage::load(QSettings& store, const QString& prefix) {
    roi_->load(store, prefix);
    set_stored_index(pixel_format_, store.value(prefix + QStringLiteral("bitsize"), 2), 2);
    set_stored_index(colour_map_, store.value(prefix + QStringLiteral("colorspace"), 0), 0);
    set_stored_index(data_source_, store.value(prefix + QStringLiteral("datasource"), 0), 0);
}
