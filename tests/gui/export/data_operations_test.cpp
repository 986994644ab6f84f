// Binned copies, pixel read-outs, statistics and the text export.

#include "image/DataOperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Wraps test pixels in a two-dimensional Data. The number of bytes copied follows from width,
// height and T, not from the vector, so the vector must hold at least width × height values.
// Nothing compares T with pixel_format, so the caller pairs them: 0 to 3 go with unsigned integers
// of 8, 16, 32 and 64 bits, 4 with float and 5 with double.
template <typename T>
pData image_of(int pixel_format, int width, int height, const std::vector<T>& pixels) {
    pData data = Data::create(uint64_t(width) * uint64_t(height) * sizeof(T), pixel_format);
    data->set2d(uint64_t(width), uint64_t(height));
    std::memcpy(data->data(), pixels.data(), data->byte_size());
    return data;
}

// The count comes from the bytes and not from the axes, so a copy with surplus bytes shows up as a
// longer vector. A copy of 4 bytes read as uint16_t gives 2 values.
template <typename T>
std::vector<T> pixels_of(const pData& data) {
    const T* p = static_cast<const T*>(data->data());
    return std::vector<T>(p, p + data->byte_size() / sizeof(T));
}

TEST(BinnedCopy, AveragesBlocksRoundsIntegersUpAndDropsLeftovers) {
    // 5 × 3, 16 bits: column 4 and row 2 are left over.
    const pData image = image_of<uint16_t>(1, 5, 3,
                                           {1, 0, 4, 4, 100, //
                                            0, 0, 4, 5, 100, //
                                            9, 9, 9, 9, 9});
    // 5 / 2 gives two blocks across and 3 / 2 gives one down. Truncation or rounding to nearest
    // would give 0 and 4 here, so the two expected values can only come from rounding up. The 100s
    // and 9s would raise the results if a leftover pixel slipped into a block.
    const pData copy = make_binned_copy(*image, 2, 2);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixel_format(), 1);
    EXPECT_TRUE(copy->is2d());
    EXPECT_EQ(copy->xsize(), 2);
    EXPECT_EQ(copy->ysize(), 1);
    EXPECT_EQ(copy->byte_size(), 4u);
    EXPECT_EQ(pixels_of<uint16_t>(copy), (std::vector<uint16_t>{1, 5})); // 1/4 → 1, 17/4 → 5
}

TEST(BinnedCopy, FloatBlocksArePlainMeans) {
    // The means are 3 / 2 and -3 / 2. Rounding up, as for integers, would give 2 and -1 instead.
    const pData image = image_of<float>(4, 4, 1, {1.0f, 2.0f, -1.0f, -2.0f});
    const pData copy = make_binned_copy(*image, 2, 1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixels_of<float>(copy), (std::vector<float>{1.5f, -1.5f}));
    // Bins along y only, so a mix-up of the two factors would leave no pixels here.
    const pData doubles = image_of<double>(5, 1, 2, {1.0, 2.0});
    EXPECT_EQ(pixels_of<double>(make_binned_copy(*doubles, 1, 2)), (std::vector<double>{1.5}));
}

TEST(BinnedCopy, BlockSumsDoNotWrapIn32Bits) {
    // 257 × 257 pixels of 65535 sum to more than 2^32; 2 pixels of 2^32 - 1 too.
    const pData wide = image_of<uint16_t>(1, 257, 257, std::vector<uint16_t>(257 * 257, 65535));
    // The sum is 66049 × 65535 = 4328521215. Wrapped at 2^32 it would be 33553919 and the mean 509
    // after rounding up.
    const pData copy = make_binned_copy(*wide, 257, 257);
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixels_of<uint16_t>(copy), (std::vector<uint16_t>{65535}));
    const pData deep = image_of<uint32_t>(2, 2, 1, {0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EQ(pixels_of<uint32_t>(make_binned_copy(*deep, 2, 1)), (std::vector<uint32_t>{0xFFFFFFFFu}));
    // 764 / 3 is 254.67, so rounding up reaches 255, the largest value an 8-bit pixel can hold.
    const pData bytes = image_of<uint8_t>(0, 3, 1, {255, 255, 254});
    EXPECT_EQ(pixels_of<uint8_t>(make_binned_copy(*bytes, 3, 1)), (std::vector<uint8_t>{255}));
}

TEST(BinnedCopy, IsEmptyForBadFactorsAndImagesThatAreNotTwoDimensional) {
    const pData image = image_of<uint8_t>(0, 2, 2, {1, 2, 3, 4});
    pData flat = Data::create(4, 0);
    flat->set1d(4);
    pData cube = Data::create(8, 0);
    const uint64_t sizes[DataAxes::max_dims] = {2, 2, 2};
    cube->set_axes(3, sizes);
    const struct {
        const char* what;
        // A reference lets Data objects and a bare DataView share the table. The DataView()
        // temporary in the last row lives as long as the table, because the table is an aggregate
        // initialised with braces; a constructor taking the reference would end that.
        const AbstractData& data;
        int bx, by;
    } table[] = {{"bx 0", *image, 0, 1}, {"by 0", *image, 1, 0}, {"negative", *image, -2, 2},
                 {"1-D", *flat, 1, 1},   {"3-D", *cube, 1, 1},   {"no data", DataView(), 1, 1}};
    for (const auto& row : table) EXPECT_FALSE(make_binned_copy(row.data, row.bx, row.by)) << row.what;
    // A factor wider than the image gives a copy without pixels.
    const pData none = make_binned_copy(*image, 10, 1);
    // 2 / 10 gives 0 columns, yet the answer is not null as it is for bad factors. A caller has to
    // look at the size as well as the pointer.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->xsize(), 0);
    EXPECT_EQ(none->byte_size(), 0u);
}

TEST(PixelValue, ReadsEveryFormatByValue) {
    // A double has 53 bits of precision, so this literal becomes 2^64, the same value that
    // UINT64_MAX converts to. Going through a signed type would give -1.
    const double big = 18446744073709551615.0; // 2^64 - 1 as a double
    const struct {
        const char* what;
        pData data;
        double expected;
    } table[] = {
        {"8-bit", image_of<uint8_t>(0, 2, 2, {0, 0, 0, 200}), 200},
        {"16-bit", image_of<uint16_t>(1, 2, 2, {0, 0, 0, 65535}), 65535},
        {"32-bit", image_of<uint32_t>(2, 2, 2, {0, 0, 0, 0xFFFFFFFFu}), 4294967295.0},
        {"64-bit above 2^63", image_of<uint64_t>(3, 2, 2, {0, 0, 0, UINT64_MAX}), big},
        {"float", image_of<float>(4, 2, 2, {0, 0, 0, -2.5f}), -2.5},
        {"double", image_of<double>(5, 2, 2, {0, 0, 0, 1e300}), 1e300},
    };
    // In an image 2 pixels wide, pixel (1, 1) is element 1 × 2 + 1 = 3, the only one that is not
    // zero, so reading any other element fails the row.
    for (const auto& row : table) EXPECT_EQ(pixel_value_at(*row.data, 2, 1, 1), row.expected) << row.what;
    // Format 7 lies outside the codes 0 to 5 of the table above and reads as 0 instead of failing.
    pData unknown = Data::create(4, 7);
    unknown->set2d(2, 2);
    EXPECT_EQ(pixel_value_at(*unknown, 2, 1, 1), 0.0);
}

TEST(MaxAndSum, IntegerAndFloatImages) {
    const struct {
        const char* what;
        pData data;
        uint64_t maximum, sum;
        // The returned value is the maximum as a floating-point number for float and double
        // images, and 0 for integer images, whose maximum comes back only through the reference.
        // In the row of truncated sums, 0 + 0.5 becomes 0, 0 + 1.75 becomes 1 and 1 + 2.5 becomes
        // 3, where adding first and truncating once would give 4.
        double result;
    } table[] = {
        {"8-bit", image_of<uint8_t>(0, 3, 1, {7, 255, 1}), 255, 263, 0.0},
        {"16-bit", image_of<uint16_t>(1, 2, 1, {65535, 65535}), 65535, 131070, 0.0},
        {"32-bit", image_of<uint32_t>(2, 2, 1, {0xFFFFFFFFu, 1}), 0xFFFFFFFFu, 0x100000000ull, 0.0},
        {"64-bit", image_of<uint64_t>(3, 2, 1, {1ull << 63, 5}), 1ull << 63, (1ull << 63) + 5, 0.0},
        {"float of negatives reports 0", image_of<float>(4, 3, 1, {-1.0f, -1.0f, -1.0f}), 0, 0, 0.0},
        {"NaN is never the maximum", image_of<float>(4, 2, 1, {std::nanf(""), 2.0f}), 2, 2, 2.0},
        {"float sum truncated at each step", image_of<float>(4, 3, 1, {0.5f, 1.75f, 2.5f}), 2, 3, 2.5},
        {"double", image_of<double>(5, 2, 1, {1e3, 0.25}), 1000, 1000, 1000.0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Both start at 1 because some rows expect 0, which would pass unnoticed if the function
        // left its outputs untouched.
        uint64_t maximum = 1, sum = 1;
        EXPECT_EQ(data_max_and_sum(*row.data, maximum, sum), row.result);
        EXPECT_EQ(maximum, row.maximum);
        EXPECT_EQ(sum, row.sum);
    }
}

TEST(MaxAndSum, OneDimensionalCountsItsSizeButNeverBeyondItsBytes) {
    // A histogram of 100 bins in a 4096-byte buffer sums its first 100.
    pData buffer = Data::create(4096, 1);
    // Filling the whole buffer makes an overrun visible: all 2048 values would sum to 6144 instead
    // of 300.
    std::fill_n(static_cast<uint16_t*>(buffer->data()), 2048, uint16_t(3));
    DataView histogram(buffer);
    histogram.set1d(100);
    uint64_t maximum = 0, sum = 0;
    data_max_and_sum(histogram, maximum, sum);
    EXPECT_EQ(sum, 300u);

    // A view whose axes claim more pixels than its bytes hold counts the bytes.
    pData small = Data::create(8, 1);
    // 8 bytes hold four 16-bit pixels, so the sum is 4 × 2 = 8 although the view claims 1000
    // pixels.
    std::fill_n(static_cast<uint16_t*>(small->data()), 4, uint16_t(2));
    small->set1d(4);
    DataView claims(small);
    claims.set1d(1000);
    EXPECT_EQ(data_max_and_sum(claims, maximum, sum), 0.0);
    EXPECT_EQ(maximum, 2u);
    EXPECT_EQ(sum, 8u);
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder, which
// QTemporaryDir removes again at the end.
class TextExport : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The marker keeps a file that cannot be opened apart from one that is empty, a difference the
    // test of failures relies on.
    std::string contents(const QString& file) const {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
        return f.readAll().toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(TextExport, WritesOneLinePerPixelRowByRow) {
    const struct {
        const char* what;
        pData data;
        const char* text;
    } table[] = {
        {"8-bit", image_of<uint8_t>(0, 2, 1, {7, 9}), "0 0 7\n0 1 9\n"},
        {"16-bit, two rows", image_of<uint16_t>(1, 1, 2, {65535, 3}), "0 0 65535\n1 0 3\n"},
        // 32-bit pixels keep the signed form the files have always had.
        {"32-bit", image_of<uint32_t>(2, 2, 1, {0x80000000u, 5}), "0 0 -2147483648\n0 1 5\n"},
        {"64-bit", image_of<uint64_t>(3, 1, 1, {UINT64_MAX}), "0 0 18446744073709551615\n"},
        {"float", image_of<float>(4, 2, 1, {1.5f, -0.25f}), "0 0 1.500000\n0 1 -0.250000\n"},
        {"double", image_of<double>(5, 1, 1, {2.0}), "0 0 2.000000\n"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        QString error;
        // Every row writes to the same name, so the export also has to replace the earlier
        // contents instead of appending to them.
        ASSERT_TRUE(save_data_as_text(*row.data, path("image.txt"), error)) << error.toStdString();
        EXPECT_EQ(contents(path("image.txt")), row.text);
    }
}

TEST_F(TextExport, FailuresAnswerFalseWithTheirTexts) {
    QString error;
    const pData image = image_of<uint8_t>(0, 2, 1, {7, 9});
    // The tests run as root, for whom no folder is read-only: a missing
    // folder and a regular file in the folder's place give real refusals.
    QFile plain_file(path("plain_file"));
    ASSERT_TRUE(plain_file.open(QIODevice::WriteOnly));
    plain_file.close();
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {{"no/such/folder/x.txt", "No such file or directory"}, {"plain_file/x.txt", "Not a directory"}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.file);
        EXPECT_FALSE(save_data_as_text(*image, path(row.file), error));
        EXPECT_EQ(error.toStdString(),
                  "Could not open text file to write: " + QDir::toNativeSeparators(path(row.file)).toStdString() +
                      ": " + row.reason);
    }

    pData unknown = Data::create(2, 6);
    unknown->set2d(2, 1);
    EXPECT_FALSE(save_data_as_text(*unknown, path("unknown.txt"), error));
    EXPECT_EQ(error.toStdString(), "Image has a pixel format that is not supported for text file export.");
    // The empty text, as opposed to the marker for an unreadable file, shows that the file is
    // already created when the pixel format is refused.
    EXPECT_EQ(contents(path("unknown.txt")), "");
}

} // namespace
