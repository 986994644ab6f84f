// TIFF files written by the single-image export and the stack task, read
// back with libtiff and tiffinfo: tags, sample conversion, failures.

#include "image/DataOperations.h"
#include "image/TiffExport.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <tiffio.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using PipeExport::saveTiff3dTask;

// The vector needs at least width × height values, since the copy takes its length from the Data.
// pixel_format has to suit T, and it is numbered differently from the TIFF format codes used
// below: 0 is 8-bit here but 32-bit there.
template <typename T>
pData image_of(int pixel_format, int width, int height, const std::vector<T>& pixels) {
    pData data = Data::create(uint64_t(width) * uint64_t(height) * sizeof(T), pixel_format);
    data->set2d(uint64_t(width), uint64_t(height));
    std::memcpy(data->data(), pixels.data(), data->byte_size());
    return data;
}

// Owns a libtiff handle for reading and closes it when it goes out of scope. The handle is null if
// the file did not open, so tests check tif before they call the accessors. These read the current
// page, which is the first one until TIFFSetDirectory moves on.
struct TiffReader {
    explicit TiffReader(const QString& path) : tif(TIFFOpen(path.toLocal8Bit().constData(), "r")) {}
    ~TiffReader() {
        if (tif) TIFFClose(tif);
    }
    // TIFFGetField is variadic and writes through the pointer it gets, so the variable must have
    // the width libtiff uses for the tag: 32 bits for sizes and the subfile type, 16 for most
    // others here. A tag that is not set answers a conspicuous value instead of a plausible 0.
    uint32_t u32(ttag_t tag) const {
        uint32_t v = 0;
        return TIFFGetField(tif, tag, &v) ? v : 0xDEADBEEF;
    }
    uint16_t u16(ttag_t tag) const {
        uint16_t v = 0;
        return TIFFGetField(tif, tag, &v) ? v : 0xBEEF;
    }
    // The characters belong to libtiff, so they are copied to outlive the handle.
    std::string text(ttag_t tag) const {
        char* v = nullptr;
        return TIFFGetField(tif, tag, &v) && v ? std::string(v) : std::string("<none>");
    }
    // This tag yields two values from one call, the page and the total, so it does not fit the
    // single-value accessors.
    std::pair<uint16_t, uint16_t> page_number() const {
        uint16_t page = 0xBEEF, total = 0xBEEF;
        TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &total);
        return {page, total};
    }
    // T has to match the sample width of the page, because the scanline size is in bytes: 4 bytes
    // are two samples of uint16_t. A failed read gives an empty vector, which no expected row
    // equals.
    template <typename T>
    std::vector<T> row(uint32_t y) const {
        std::vector<T> out(size_t(TIFFScanlineSize(tif)) / sizeof(T));
        if (TIFFReadScanline(tif, out.data(), y, 0) < 0) out.clear();
        return out;
    }
    int directories() const { return TIFFNumberOfDirectories(tif); }

    TIFF* tif;
};

// Runs job in a child process whose files may not grow beyond limit bytes,
// as on a full disk: writes past it fail with EFBIG instead of a signal.
// Answers the text the job returned, or a note of how the child ended.
std::string with_file_size_limit(rlim_t limit, const std::function<std::string()>& job) {
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    // The child works on a copy of the memory, so the job can use the fixture's objects, but what
    // it changes in them is lost. Only files and the text sent through the pipe reach the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        // Set in the child alone, since a lowered hard limit could not be raised again by an
        // ordinary process. The limit concerns files, so the pipe still carries the answer.
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        const std::string text = job();
        const ssize_t written = write(fds[1], text.data(), text.size());
        // _exit ends the child without unwinding the stack. A normal return would go on to run the
        // remaining tests a second time and remove the temporary folder the parent still needs.
        _exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    // The read loop ends only when no write end is open any more, so the parent has to give up its
    // own copy first.
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; the other way round, a child with more text than
    // the pipe holds would block while the parent waits for it.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed: " + std::to_string(status) + ">";
    return text;
}

// A stack over a list of images; a null entry is a frame without data. With
// a count larger than the list, the last image repeats.
class ListStack : public PipeExport::AbstractImageStack {
public:
    // A negative count stands for the length of the list. It is read from images_ after the move,
    // which works because images_ is declared before count_ and so is initialised first.
    explicit ListStack(std::vector<pData> images, int count = -1)
        : images_(std::move(images)), count_(count < 0 ? int(images_.size()) : count) {}
    DataView frame(int index) override {
        if (index < 0 || index >= count_ || images_.empty()) return DataView();
        // The index is held at the last image: with one image and a count of 8, frames 0 to 7 all
        // show image 0.
        return DataView(images_[std::min(size_t(index), images_.size() - 1)]);
    }
    int nr_frames() override { return count_; }

private:
    std::vector<pData> images_;
    int count_;
};

// Runs a task as the runner does, with a bound only to catch a loop.
int run_task(saveTiff3dTask& task) {
    // The bound on the loop lies well above the 32767 pages of the longest stack in these tests,
    // so it never cuts short a task that ends by itself. The answer counts the steps that returned
    // true.
    task.init();
    int steps = 0;
    while (task.step() && steps < 100000) ++steps;
    return steps;
}

// Gives each test its own temporary folder. native() spells a path the way the error texts do, so
// expected messages can be put together from it.
class TiffExport : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    static std::string native(const QString& p) { return QDir::toNativeSeparators(p).toStdString(); }
    // A regular file where a folder is expected: the tests run as root, for
    // whom no folder is read-only, and this still refuses every write.
    void make_plain_file(const char* name) const {
        QFile file(path(name));
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
};

TEST_F(TiffExport, SingleImageCarriesThePageTagsOfItsFormatCode) {
    const struct {
        int format;
        uint16_t bits;
        uint16_t sample_format;
    } table[] = {{0, 32, SAMPLEFORMAT_UINT},
                 {1, 16, SAMPLEFORMAT_UINT},
                 {2, 64, SAMPLEFORMAT_UINT},
                 {3, 32, SAMPLEFORMAT_IEEEFP},
                 {6, 8, SAMPLEFORMAT_UINT}};
    // One 16-bit image serves all rows, which shows that the sample tags follow the format code
    // and not the pixel format of the image.
    const pData image = image_of<uint16_t>(1, 3, 2, {1, 2, 3, 4, 5, 6});
    for (const auto& row : table) {
        SCOPED_TRACE(row.format);
        const QString file = path("single.tif");
        QString error;
        ASSERT_TRUE(save_data_as_tiff(*image, file, row.format, error)) << error.toStdString();
        // The reader lives for one pass of the loop, so the file is closed again before the next
        // pass writes to the same name.
        TiffReader in(file);
        ASSERT_TRUE(in.tif);
        EXPECT_EQ(in.directories(), 1);
        EXPECT_EQ(in.u32(TIFFTAG_IMAGEWIDTH), 3u);
        EXPECT_EQ(in.u32(TIFFTAG_IMAGELENGTH), 2u);
        EXPECT_EQ(in.u16(TIFFTAG_BITSPERSAMPLE), row.bits);
        EXPECT_EQ(in.u16(TIFFTAG_SAMPLESPERPIXEL), 1);
        EXPECT_EQ(in.u16(TIFFTAG_SAMPLEFORMAT), row.sample_format);
        EXPECT_EQ(in.u32(TIFFTAG_ROWSPERSTRIP), 1u);
        EXPECT_EQ(in.u16(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
        EXPECT_EQ(in.u16(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
        EXPECT_EQ(in.u16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
        EXPECT_EQ(in.u16(TIFFTAG_PHOTOMETRIC), PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(in.u16(TIFFTAG_FILLORDER), FILLORDER_MSB2LSB);
        // Only the bit for a reduced image is set. Pages of a stack have 3, which adds the bit for
        // a page of a multi-page file.
        EXPECT_EQ(in.u32(TIFFTAG_SUBFILETYPE), 1u);
        EXPECT_EQ(in.page_number(), std::make_pair(uint16_t(0), uint16_t(0)));
        EXPECT_EQ(in.text(TIFFTAG_ARTIST), "Vorland Quistek GmbH");
    }
}

TEST_F(TiffExport, TiffinfoReadsTheTagsOfASingleImageAndOfAStackPage) {
    const pData image = image_of<uint16_t>(1, 2, 1, {300, 7});
    QString error;
    ASSERT_TRUE(save_data_as_tiff(*image, path("one.tif"), 1, error));
    // Declared before the task that holds its address, and therefore destroyed after it.
    ListStack stack({image});
    saveTiff3dTask task(path("stack.tif"), &stack);
    run_task(task);
    ASSERT_EQ(task.error_text(), "");

    const struct {
        const char* file;
        const char* subfile_type;
    } table[] = {{"one.tif", "(1 = 0x1)"}, {"stack.tif", "(3 = 0x3)"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        // The task still exists here, so a finished stack must be readable without cancelling or
        // destroying it first. Error output is merged in to show up in the failure message.
        const std::string info = command_output("tiffinfo " + path(row.file).toStdString() + " 2>&1");
        for (const char* expected :
             {"Image Width: 2 Image Length: 1", "Bits/Sample: 16", "Sample Format: unsigned integer", "Rows/Strip: 1",
              "Compression Scheme: None", "Photometric Interpretation: min-is-black", "Page Number: 0-0",
              "Artist: Vorland Quistek GmbH", row.subfile_type})
            EXPECT_NE(info.find(expected), std::string::npos) << expected << " not in:\n" << info;
    }
}

TEST_F(TiffExport, SamplesAreConvertedToTheTypeOfTheFormatCode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString file = path("convert.tif");
    QString error;
    struct Case {
        const char* what;
        pData image;
        int format;
        // Widened to 64 bits so that one field serves all four integer widths.
        std::vector<uint64_t> expected; // samples as unsigned integers
    };
    // 300 is 0x12C, whose low byte is 0x2C = 44. -1.5 truncates to -1, which is 65535 in 16 bits,
    // and 65537 leaves 1. 1e30 saturates at UINT64_MAX with all low bits set, -1e30 at -2^63 with
    // the low 16 bits clear. 18446744073709549568 is 2^64 - 2048, the largest double below 2^64,
    // and has to come through unchanged.
    const Case table[] = {
        {"narrower integer keeps the low bits", image_of<uint16_t>(1, 3, 1, {300, 255, 65535}), 6, {44, 255, 255}},
        {"wider integer by value", image_of<uint8_t>(0, 2, 1, {200, 7}), 2, {200, 7}},
        {"float truncates, then keeps the low bits",
         image_of<float>(4, 3, 1, {-1.5f, 2.9f, 65537.5f}),
         1,
         {65535, 2, 1}},
        {"NaN gives 0", image_of<double>(5, 2, 1, {nan, 3.0}), 0, {0, 3}},
        {"beyond 64 bits saturates before the low bits are kept",
         image_of<double>(5, 4, 1, {1e30, -1e30, 1e30, -1e30}),
         1,
         {65535, 0, 65535, 0}},
        {"beyond 64 bits saturates in 64-bit samples",
         image_of<double>(5, 3, 1, {1e30, -1e30, 18446744073709549568.0}),
         2,
         {UINT64_MAX, uint64_t(1) << 63, 18446744073709549568ull}},
        {"64-bit integer to 32 bits", image_of<uint64_t>(3, 2, 1, {0x100000005ull, 9}), 0, {5, 9}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(save_data_as_tiff(*c.image, file, c.format, error)) << error.toStdString();
        TiffReader in(file);
        ASSERT_TRUE(in.tif);
        std::vector<uint64_t> got;
        // The element type has to match the format code or the row would be split wrongly. Code 3,
        // the float samples, has no branch here and is covered by the next test.
        switch (c.format) {
        case 6:
            for (auto v : in.row<uint8_t>(0)) got.push_back(v);
            break;
        case 1:
            for (auto v : in.row<uint16_t>(0)) got.push_back(v);
            break;
        case 0:
            for (auto v : in.row<uint32_t>(0)) got.push_back(v);
            break;
        case 2:
            for (auto v : in.row<uint64_t>(0)) got.push_back(v);
            break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(TiffExport, FloatSamplesKeepTheirValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const pData image = image_of<double>(5, 4, 1, {-1.5, 0.25, 1e300, nan});
    QString error;
    ASSERT_TRUE(save_data_as_tiff(*image, path("float.tif"), 3, error));
    TiffReader in(path("float.tif"));
    const std::vector<float> row = in.row<float>(0);
    // Stops the test before the indexing below if the row could not be read and came back empty.
    ASSERT_EQ(row.size(), 4u);
    // Exact comparison works because -1.5 and 0.25 have exact float forms. 1e300 is beyond the
    // float range and turns into infinity, and NaN equals nothing, hence the separate checks.
    EXPECT_EQ(row[0], -1.5f);
    EXPECT_EQ(row[1], 0.25f);
    EXPECT_TRUE(std::isinf(row[2]) && row[2] > 0);
    EXPECT_TRUE(std::isnan(row[3]));
}

TEST_F(TiffExport, SingleImageFailuresAnswerFalseWithTheWritersText) {
    const pData image = image_of<uint8_t>(0, 2, 1, {1, 2});
    pData unknown = Data::create(2, 9);
    unknown->set2d(2, 1);
    pData flat = Data::create(2, 0);
    flat->set1d(2);
    const struct {
        const char* what;
        const AbstractData& data;
        QString file;
        int format;
        std::string text;
    } table[] = {
        // The path and the system's reason follow the text.
        {"folder missing", *image, path("no/such/folder/x.tif"), 6,
         "Unable to open TIFF file for writing: " + native(path("no/such/folder/x.tif")) +
             ": No such file or directory"},
        {"a file in the folder's place", *image, path("plain_file/x.tif"), 6,
         "Unable to open TIFF file for writing: " + native(path("plain_file/x.tif")) + ": Not a directory"},
        // The file was created; libtiff refused the page, the system nothing.
        {"format code 4", *image, path("four.tif"), 4,
         "Unable to open TIFF file for writing: " + native(path("four.tif"))},
        {"unknown pixel format", *unknown, path("unknown.tif"), 6,
         "Image has a pixel format that is not supported for TIFF export."},
        {"no rows", *flat, path("flat.tif"), 6, "Empty Data"},
    };
    // The table only builds paths, so creating the file here, ahead of the loop, is early enough.
    make_plain_file("plain_file");
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        QString error;
        EXPECT_FALSE(save_data_as_tiff(row.data, row.file, row.format, error));
        EXPECT_EQ(error.toStdString(), row.text);
    }
    // The same refusal one level lower: the writer itself answers -1 for format code 4, which is
    // not among the codes 0, 1, 2, 3 and 6 it is given elsewhere.
    EXPECT_EQ(PipeExport::tiff_write_image(2, 1, static_cast<const uint8_t*>(image->data()), 4, path("four.tif")),
              -1);
}

TEST_F(TiffExport, FullDiskFailsASingleImage) {
    // Rows beyond the limit, and rows that fit with a directory that does not.
    const struct {
        const char* what;
        int width, height;
        // 256 × 256 bytes pass 4096 while the rows are being written. 8 × 8 = 64 bytes and the
        // file header stay below 100, but the directory, with over a dozen entries of at least 12
        // bytes, does not. That failure appears only when the page is finished.
        rlim_t limit;
    } table[] = {{"rows", 256, 256, 4096}, {"directory", 8, 8, 100}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const pData image =
            image_of<uint8_t>(0, row.width, row.height, std::vector<uint8_t>(size_t(row.width * row.height), 5));
        const QString file = path("full.tif");
        // Success and error text are joined into one string because the child's variables never
        // reach the parent.
        const std::string text = with_file_size_limit(row.limit, [&] {
            QString error;
            const bool ok = save_data_as_tiff(*image, file, 6, error);
            return std::string(ok ? "true: " : "false: ") + error.toStdString();
        });
        EXPECT_EQ(text, "false: General Error");
        // The same image without the limit is written.
        QString error;
        // Writes to the same path, so what the failed attempt left behind must not get in the way.
        EXPECT_TRUE(save_data_as_tiff(*image, file, 6, error));
    }
}

TEST_F(TiffExport, FullDiskFailsAStackPageWithGeneralError) {
    const pData image = image_of<uint16_t>(1, 64, 64, std::vector<uint16_t>(64 * 64, 9));
    ListStack stack({image}, 8); // 8 KiB a page, the limit inside page 3
    const QString file = path("stack_full.tif");
    // Two pages take 16384 bytes of pixels and fit below 20000 with their directories; the third
    // would need 24576 for pixels alone.
    const std::string text = with_file_size_limit(20000, [&] {
        saveTiff3dTask task(file, &stack);
        run_task(task);
        return std::to_string(task.error_code()) + " " + task.error_text();
    });
    EXPECT_EQ(text, "12 General Error");
    TiffReader in(file); // the pages before the failed one stay readable
    ASSERT_TRUE(in.tif);
    EXPECT_EQ(in.directories(), 2);
}

TEST_F(TiffExport, StackOfOneImageIsAOnePageMultiPageFile) {
    ListStack stack({image_of<uint32_t>(2, 2, 2, {1, 2, 3, 0xFFFFFFFFu})});
    saveTiff3dTask task(path("one_page.tif"), &stack);
    // Counts pages only; the first call of step(), which merely probes the stack, is not included.
    EXPECT_EQ(task.nr_steps(), 1);
    run_task(task);
    EXPECT_EQ(task.error_code(), 0);
    EXPECT_EQ(task.error_text(), "");
    TiffReader in(path("one_page.tif"));
    ASSERT_TRUE(in.tif);
    EXPECT_EQ(in.directories(), 1);
    EXPECT_EQ(in.u32(TIFFTAG_SUBFILETYPE), 3u);
    EXPECT_EQ(in.page_number(), std::make_pair(uint16_t(0), uint16_t(0)));
    EXPECT_EQ(in.u16(TIFFTAG_BITSPERSAMPLE), 32);
    EXPECT_EQ(in.row<uint32_t>(1), (std::vector<uint32_t>{3, 0xFFFFFFFFu}));
}

TEST_F(TiffExport, StackPagesKeepTheFormatOfImageZeroAndConvertTheirOwnPixels) {
    // Image 0 is 16-bit, so all pages get 16-bit samples: -1.5 becomes 65535, 7.9 becomes 7 and
    // the 8-bit values are widened. The width is still each page's own, 3 for the last one.
    ListStack stack({image_of<uint16_t>(1, 2, 1, {300, 2}), image_of<float>(4, 2, 1, {-1.5f, 7.9f}),
                     image_of<uint8_t>(0, 3, 1, {4, 5, 6})});
    saveTiff3dTask task(path("mixed.tif"), &stack);
    run_task(task);
    ASSERT_EQ(task.error_text(), "");
    TiffReader in(path("mixed.tif"));
    ASSERT_TRUE(in.tif);
    const std::vector<std::vector<uint16_t>> expected = {{300, 2}, {65535, 7}, {4, 5, 6}};
    for (uint16_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // Makes the page current; the tag and row accessors below then read from it.
        ASSERT_TRUE(TIFFSetDirectory(in.tif, page));
        EXPECT_EQ(in.u16(TIFFTAG_BITSPERSAMPLE), 16);
        EXPECT_EQ(in.u32(TIFFTAG_SUBFILETYPE), 3u);
        EXPECT_EQ(in.page_number(), std::make_pair(page, uint16_t(0)));
        EXPECT_EQ(in.row<uint16_t>(0), expected[page]);
    }
}

TEST_F(TiffExport, StackFailuresGiveTheirCodesAndTexts) {
    const pData good = image_of<uint8_t>(0, 2, 2, {1, 2, 3, 4});
    pData flat = Data::create(4, 0);
    flat->set1d(4);
    pData unknown = Data::create(4, 9);
    unknown->set2d(2, 2);
    pData zero_rows = Data::create(4, 0);
    zero_rows->set2d(4, 0);
    const struct {
        const char* what;
        QString file;
        std::vector<pData> images;
        // The code tells the kinds of failure apart: 10 for the pixel format, 11 for an empty
        // path, 14 for a file that does not open and 15 for missing data. A failed write gives 12,
        // as in the test of the full disk.
        int error;
        std::string text;
        // Pages written before the failure remain: with the null entry at index 2, frames 0 and 1
        // are left, so 2.
        int pages_left; // -1: no file expected to read
    } table[] = {
        {"empty path", QString(), {good}, 11, "Filename Empty", -1},
        {"no frames", path("none.tif"), {}, 15, "Empty Data", -1},
        {"unopenable file",
         path("no/such/dir/x.tif"),
         {good},
         14,
         "Unable to open TIFF file for writing: " + native(path("no/such/dir/x.tif")) + ": No such file or directory",
         -1},
        {"a file in the folder's place",
         path("plain_file/x.tif"),
         {good},
         14,
         "Unable to open TIFF file for writing: " + native(path("plain_file/x.tif")) + ": Not a directory",
         -1},
        {"first frame without data", path("first_empty.tif"), {nullptr, good}, 15, "Empty Data", -1},
        {"first frame one-dimensional", path("first_flat.tif"), {flat, good}, 15, "Empty Data", -1},
        {"empty frame inside the stack", path("mid_empty.tif"), {good, good, nullptr, good}, 15, "Empty Data", 2},
        {"frame without rows inside the stack", path("mid_zero.tif"), {good, zero_rows}, 15, "Empty Data", 1},
        {"unknown pixel format inside the stack",
         path("mid_unknown.tif"),
         {good, unknown},
         10,
         "Unsupported pixel format",
         1},
    };
    make_plain_file("plain_file");
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        ListStack stack(row.images);
        saveTiff3dTask task(row.file, &stack);
        run_task(task);
        EXPECT_EQ(task.error_code(), row.error);
        EXPECT_EQ(task.error_text(), row.text);
        // A failed task stays finished: another step neither goes on with the next frame nor tries
        // the failed one again.
        EXPECT_FALSE(task.step());
        if (row.pages_left >= 0) {
            task.cancel(); // the runner's cancel closes the file
            TiffReader in(row.file);
            ASSERT_TRUE(in.tif);
            EXPECT_EQ(in.directories(), row.pages_left);
        }
    }
}

TEST_F(TiffExport, CancelClosesTheFileAndEndsTheSteps) {
    const pData image = image_of<uint8_t>(0, 2, 1, {1, 2});
    ListStack stack({image}, 5);
    saveTiff3dTask task(path("cancelled.tif"), &stack);
    task.init();
    EXPECT_TRUE(task.step()); // probe
    EXPECT_TRUE(task.step()); // page 0
    task.cancel();
    // Cancelling ends the task for good but is no error, so the text stays empty. The one page
    // written can be read while the task still exists.
    EXPECT_FALSE(task.step());
    EXPECT_EQ(task.error_text(), "");
    TiffReader in(path("cancelled.tif"));
    ASSERT_TRUE(in.tif);
    EXPECT_EQ(in.directories(), 1);
}

TEST_F(TiffExport, StackBeyondTheLastPageNumberWritesThatManyPagesAndSucceeds) {
    // Asks for two frames more than the limit. The surplus is left out without an error, and a
    // single pixel per page keeps the many pages small.
    ListStack stack({image_of<uint8_t>(0, 1, 1, {3})}, saveTiff3dTask::max_pages + 2);
    saveTiff3dTask task(path("many.tif"), &stack);
    run_task(task);
    EXPECT_EQ(task.error_text(), "");
    TiffReader in(path("many.tif"));
    ASSERT_TRUE(in.tif);
    EXPECT_EQ(in.directories(), 32767);
    // Pages count from 0, so the last of 32767 is number 32766.
    ASSERT_TRUE(TIFFSetDirectory(in.tif, 32766));
    EXPECT_EQ(in.page_number(), std::make_pair(uint16_t(32766), uint16_t(0)));
}

TEST(TiffFormatCode, FollowsThePixelFormat) {
    // Indexed by pixel format. Double shares code 3 with float, so its values are narrowed to 32
    // bits, and a format without a TIFF counterpart gives -1.
    const int expected[] = {6, 1, 0, 2, 3, 3, -1};
    for (int format = 0; format <= 6; ++format)
        EXPECT_EQ(PipeExport::tiff_format_for_pixel_format(format), expected[format]) << format;
}

} // namespace
