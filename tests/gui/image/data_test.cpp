// Typed image data: sizes, resizing and views.

#include "image/DataMetaTypes.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <climits>

namespace {

// The arguments of create are a byte count and a pixel format. Until a shape is set, byte_size
// reports the whole buffer although each axis answers 0.
TEST(Data, WithoutShapeAnswersZeroSizesButKeepsItsBytes) {
    auto data = Data::create(12, 2);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->ndim(), 0u);
    EXPECT_EQ(data->xsize(), 0);
    EXPECT_EQ(data->ysize(), 0);
    EXPECT_EQ(data->tsize(), 0);
    EXPECT_FALSE(data->is1d() || data->is2d() || data->is3d());
    EXPECT_EQ(data->byte_size(), 12u);
    EXPECT_TRUE(data->clear_before_fill());
}

TEST(Data, LargeSizesAreReportedAndClampedToInt) {
    DataAxes axes;
    axes.set2d(70000, 70000);
    EXPECT_EQ(axes.xsize(), 70000);
    EXPECT_EQ(axes.ysize(), 70000);
    EXPECT_EQ(axes.tsize(), 0);
    // 2^31 is one more than INT_MAX. The int getters must stop at INT_MAX, as a plain conversion
    // could turn the size negative or, for 2^40, into 0.
    uint64_t sizes[DataAxes::max_dims] = {uint64_t(1) << 31, 5, uint64_t(1) << 40};
    axes.set_axes(3, sizes);
    EXPECT_EQ(axes.xsize(), INT_MAX);
    EXPECT_EQ(axes.ysize(), 5);
    EXPECT_EQ(axes.tsize(), INT_MAX);
}

TEST(Data, ResizeKeepsTheBufferUnlessItMustGrow) {
    auto data = Data::create(16, 1); // 8 pixels of 16 bits
    void* first = data->data();
    data->set1d(8);
    EXPECT_EQ(data->data(), first);
    // Six 16-bit pixels need 12 of the 16 bytes, so the size in use shrinks while buffer and
    // capacity stay.
    data->set2d(2, 3);
    EXPECT_EQ(data->data(), first);
    EXPECT_EQ(data->byte_size(), 12u);
    EXPECT_EQ(data->capacity(), 16u);
    // 16 pixels need 32 bytes, more than the capacity, so the buffer has to grow and the old
    // address may no longer hold.
    data->set2d(4, 4);
    EXPECT_EQ(data->byte_size(), 32u);
    EXPECT_EQ(data->capacity(), 32u);
}

// Codes outside 0 to 5 yield size 0 and an empty name; the name is not null, which EXPECT_STREQ
// would tell apart from "".
TEST(Data, PixelFormatTable) {
    const struct {
        int code;
        int size;
        const char* name;
    } table[] = {{0, 1, "8-bit integer, unsigned"},
                 {1, 2, "16-bit integer, unsigned"},
                 {2, 4, "32-bit integer, unsigned"},
                 {3, 8, "64-bit integer, unsigned"},
                 {4, 4, "32-bit float"},
                 {5, 8, "64-bit float"},
                 {6, 0, ""},
                 {-1, 0, ""}};
    for (const auto& row : table) {
        EXPECT_EQ(pixel_format_size(row.code), row.size) << row.code;
        EXPECT_STREQ(pixel_format_name(row.code), row.name) << row.code;
    }
}

TEST(DataView, SharesTheDataWithItsOwnAxes) {
    auto data = Data::create(24, 2);
    data->set2d(3, 2);
    DataView view(data);
    // The view holds a reference to the same data instead of copying the pixels.
    EXPECT_EQ(data.use_count(), 2);
    EXPECT_EQ(view.data(), data->data());
    EXPECT_EQ(view.byte_size(), 24u);
    EXPECT_EQ(view.xsize(), 3);
    EXPECT_EQ(view.ysize(), 2);
    EXPECT_EQ(view.pixel_format(), 2);
    view.set1d(6); // only the view's shape changes
    EXPECT_EQ(data->ndim(), 2u);
    DataView copy = view;
    EXPECT_EQ(data.use_count(), 3);
    // A copied view takes over the shape of the view, 6, and not the 3 x 2 of the data beneath.
    EXPECT_EQ(copy.xsize(), 6);

    // A view of a null pointer is allowed and answers zero or null throughout.
    const DataView empty{pData()};
    EXPECT_EQ(empty.ndim(), 0u);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.byte_size(), 0u);
}

TEST(DataView, TravelsThroughTheMetaTypeSystem) {
    // Has to come before the lookup by name, which finds registered types only.
    register_data_view_meta_type();
    const int id = QMetaType::type("DataView");
    ASSERT_NE(id, QMetaType::UnknownType);
    auto data = Data::create(4, 0);
    QVariant value = QVariant::fromValue(DataView(data));
    // Equal addresses show that the trip through QVariant shares the pixels.
    EXPECT_EQ(value.value<DataView>().data(), data->data());
}

} // namespace
