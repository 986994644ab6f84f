/*
 * Writes pixel arrays as uncompressed grey TIFF files, either one image in one call or a stack of
 * frames page by page. Typed overloads lead into templates that convert each row to the target
 * format before handing it to libtiff. A page needs its fields set before its rows, and its
 * directory written after them. saveTiff3dTask spreads a stack over repeated step calls: init
 * opens the file, the first step checks frame 0, later steps write a page each, and a last one
 * closes the file. Errors are kept in the task and stop further steps.
 */
#include "image/TiffExport.h"

#include "image/PixelTypes.h"

#include <QDir>

#include <cerrno>
#include <new>
#include <system_error>
#include <vector>

namespace PipeExport {

namespace {

struct SampleLayout {
    uint16_t bits;
    uint16_t sample_format;
};

// Decides which target formats can be written: a format missing here is refused before any row is
// written. A new one also needs a case in write_rows.
bool sample_layout(int format, SampleLayout& layout) {
    switch (format) {
    case tiff_uint32: layout = {32, SAMPLEFORMAT_UINT}; return true;
    case tiff_uint16: layout = {16, SAMPLEFORMAT_UINT}; return true;
    case tiff_uint64: layout = {64, SAMPLEFORMAT_UINT}; return true;
    case tiff_float32: layout = {32, SAMPLEFORMAT_IEEEFP}; return true;
    case tiff_uint8: layout = {8, SAMPLEFORMAT_UINT}; return true;
    default: return false;
    }
}

template <typename Dst, typename Src>
int write_rows_as(int width, int height, TIFF* tif, const Src* pixels) {
    // width must not be negative, or the size_t cast asks for a huge row. write_page and
    // tiff_open_page check that beforehand.
    std::vector<Dst> row;
    try {
        row.resize(size_t(width));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int y = 0; y < height; ++y) {
        // The offset is computed in 64 bits, as y times width can pass the int range: 65535 by
        // 65535 pixels make 4294836225.
        const Src* src = pixels + uint64_t(y) * uint64_t(width);
        // Integers too large for the target keep their low bits and are not capped: 300 written as
        // 8 bits becomes 44.
        for (int x = 0; x < width; ++x) row[size_t(x)] = convert_sample<Dst>(src[x]);
        // A full disk shows here first: each row is a strip of its own.
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) return -1;
    }
    return 0;
}

// One switch on the target format per page; the row loop is typed.
template <typename Src>
int write_rows(int width, int height, TIFF* tif, const Src* pixels, int format) {
    switch (format) {
    case tiff_uint32: return write_rows_as<uint32_t>(width, height, tif, pixels);
    case tiff_uint16: return write_rows_as<uint16_t>(width, height, tif, pixels);
    case tiff_uint64: return write_rows_as<uint64_t>(width, height, tif, pixels);
    case tiff_float32: return write_rows_as<float>(width, height, tif, pixels);
    case tiff_uint8: return write_rows_as<uint8_t>(width, height, tif, pixels);
    default: return -1;
    }
}

template <typename Src>
int write_page(int width, int height, TIFF* tif, const Src* pixels, int format, int page) {
    if (!tif || !pixels || width < 0 || height < 0) return -1;
    // Set again for each page, since TIFFWriteDirectory ends the current directory and starts an
    // empty one.
    if (tiff_set_page_fields(tif, width, height, format, true, page) != 0) return -1;
    if (write_rows(width, height, tif, pixels, format) != 0) return -1;
    if (!TIFFWriteDirectory(tif)) return -1;
    return 0;
}

template <typename Src>
int write_image(int width, int height, const Src* pixels, int format, const QString& path) {
    if (!pixels) {
        // No system call failed here, so errno is cleared to keep the caller from showing an older
        // reason.
        errno = 0;
        return tiff_open_failed;
    }
    TiffFile tif(tiff_open_page(path, width, height, format, false));
    if (!tif) return tiff_open_failed;
    if (write_rows(width, height, tif.get(), pixels, format) != 0) return tiff_write_failed;
    if (!TIFFWriteDirectory(tif.get())) return tiff_write_failed;
    // Closing flushes what libtiff still holds; a failure there is a write
    // failure as well.
    if (TIFFFlush(tif.get()) != 1) return tiff_write_failed;
    return tiff_ok;
}

} // namespace

int tiff_format_for_pixel_format(int pixel_format) {
    switch (pixel_format) {
    case 0: return tiff_uint8;
    case 1: return tiff_uint16;
    case 2: return tiff_uint32;
    case 3: return tiff_uint64;
    // Doubles are stored as 32-bit floats too; convert_sample turns values beyond the float range
    // into infinity.
    case 4:
    case 5: return tiff_float32;
    default: return -1;
    }
}

int tiff_set_page_fields(TIFF* tif, int width, int height, int format, bool multi_page, int page) {
    SampleLayout layout{};
    if (!tif || !sample_layout(format, layout)) return -1;
    // TIFFSetField takes variable arguments, so a wrong type is not converted; the casts pass what
    // libtiff reads for each tag. The chain stops at the first field refused.
    const bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
                    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
                    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits) &&
                    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) &&
                    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sample_format) &&
                    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1)) &&
                    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
                    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
                    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE)) &&
                    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) &&
                    TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(FILLORDER_MSB2LSB)) &&
                    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(0)) &&
                    // 3 and 1: the values readers of this program's files expect.
                    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(multi_page ? 3 : 1)) &&
                    TIFFSetField(tif, TIFFTAG_ARTIST, "Vorland Quistek GmbH");
    return ok ? 0 : -1;
}

QString open_failure_text(const QString& what, const QString& path, int error) {
    QString text = what + QStringLiteral(": ") + QDir::toNativeSeparators(path);
    if (error != 0) text += QStringLiteral(": ") + QString::fromStdString(std::generic_category().message(error));
    return text;
}

namespace {

// libtiff names the reason only on standard error: errno is kept for the
// caller's message.
TIFF* open_for_writing(const QString& path, int& error) {
    // Cleared first so that a failure that does not set errno gives 0 and not a leftover code.
    errno = 0;
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    error = tif ? 0 : errno;
    return tif;
}

} // namespace

TIFF* tiff_open_page(const QString& path, int width, int height, int format, bool multi_page) {
    if (width < 0 || height < 0) {
        errno = 0;
        return nullptr;
    }
    int error = 0;
    TiffFile tif(open_for_writing(path, error));
    if (!tif) {
        errno = error;
        return nullptr;
    }
    if (tiff_set_page_fields(tif.get(), width, height, format, multi_page, 0) != 0) {
        // Closing may set errno itself, so the file is closed first and errno cleared after it.
        tif.reset();
        errno = 0;
        return nullptr;
    }
    return tif.release();
}

int tiff_write_page(int width, int height, TIFF* tif, const uint8_t* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}
int tiff_write_page(int width, int height, TIFF* tif, const uint16_t* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}
int tiff_write_page(int width, int height, TIFF* tif, const uint32_t* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}
int tiff_write_page(int width, int height, TIFF* tif, const uint64_t* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}
int tiff_write_page(int width, int height, TIFF* tif, const float* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}
int tiff_write_page(int width, int height, TIFF* tif, const double* pixels, int format, int page) {
    return write_page(width, height, tif, pixels, format, page);
}

int tiff_write_image(int width, int height, const uint8_t* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}
int tiff_write_image(int width, int height, const uint16_t* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}
int tiff_write_image(int width, int height, const uint32_t* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}
int tiff_write_image(int width, int height, const uint64_t* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}
int tiff_write_image(int width, int height, const float* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}
int tiff_write_image(int width, int height, const double* pixels, int format, const QString& path) {
    return write_image(width, height, pixels, format, path);
}

saveTiff3dTask::saveTiff3dTask(const QString& path, AbstractImageStack* stack) : path_(path), stack_(stack) {}

// Counts the pages only. A stack of 10 frames, if within max_pages, takes 12 step calls: one
// check, ten pages and one that closes the file and returns false.
int saveTiff3dTask::nr_steps() { return stack_ ? stack_->nr_frames() : 0; }

void saveTiff3dTask::init() {
    if (path_.isEmpty()) {
        error_ = filename_empty;
        return;
    }
    if (!stack_ || stack_->nr_frames() <= 0) {
        error_ = empty_data;
        return;
    }
    // No page fields are set yet; write_page sets them for each page, once probe has fixed the
    // format.
    tif_.reset(open_for_writing(path_, open_error_));
    if (!tif_) error_ = unable_to_open;
}

void saveTiff3dTask::cancel() {
    // Lets go of the file but does not delete it; phase 2 makes later steps return false.
    tif_.reset();
    phase_ = 2;
}

bool saveTiff3dTask::step() {
    // False means finished, cancelled or failed, and error_ tells a failure apart. An error from
    // init also ends the task here, before stack_ is used.
    if (error_ != no_error) return false;
    switch (phase_) {
    case 0: return probe();
    case 1: return write_next_page();
    default: return false;
    }
}

namespace {

// A frame that can be written: shaped, not empty, its bytes holding its
// pixels.
bool frame_holds_pixels(const DataView& frame) {
    const int bpp = frame.bytes_per_pixel();
    if (frame.ndim() < 2 || frame.xsize() <= 0 || frame.ysize() <= 0 || bpp <= 0 || !frame.data()) return false;
    // Dividing avoids an overflow: two int sizes multiply within 64 bits, but a further factor of
    // 8 bytes might not fit. 1024 by 1024 pixels of 4 bytes need 1048576 <= 4194304 / 4.
    return uint64_t(frame.xsize()) * uint64_t(frame.ysize()) <= frame.byte_size() / uint64_t(bpp);
}

} // namespace

bool saveTiff3dTask::probe() {
    if (!tif_) { // init not run
        error_ = unable_to_open;
        return false;
    }
    const DataView first = stack_->frame(0);
    if (!frame_holds_pixels(first)) {
        error_ = empty_data;
        return false;
    }
    // The first frame sets the target format for the whole file; a later frame of another pixel
    // type is converted to it. The number of frames is also fixed here, so frames added meanwhile
    // are not written.
    pixel_format_ = first.pixel_format();
    format_ = tiff_format_for_pixel_format(pixel_format_);
    nr_images_ = stack_->nr_frames();
    page_ = 0;
    phase_ = 1;
    return true;
}

bool saveTiff3dTask::write_next_page() {
    // Finished without an error, at the end of the stack or at max_pages, whichever comes first.
    // Dropping tif_ closes the file.
    if (page_ >= nr_images_ || page_ >= max_pages) {
        tif_.reset();
        phase_ = 2;
        return false;
    }
    const DataView frame = stack_->frame(page_);
    // Checked before frame_holds_pixels, so a frame that has data in an unknown format is not
    // reported as empty.
    if (pixel_format_size(frame.pixel_format()) == 0 && frame.data()) {
        error_ = unsupported_pixel_format;
        return false;
    }
    if (!frame_holds_pixels(frame)) {
        error_ = empty_data;
        return false;
    }
    const std::string name = stack_->page_name(page_);
    // Kept by the page's directory until tiff_write_page writes it.
    if (!name.empty() && TIFFSetField(tif_.get(), TIFFTAG_PAGENAME, name.c_str()) != 1) {
        error_ = general_error;
        return false;
    }
    // Stays -1 when dispatch_pixel_format knows no type for the code, which then counts as a write
    // error.
    int result = -1;
    dispatch_pixel_format(frame.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        result = tiff_write_page(frame.xsize(), frame.ysize(), tif_.get(), static_cast<const T*>(frame.data()),
                                 format_, page_);
    });
    if (result != 0) {
        error_ = general_error;
        return false;
    }
    // Advanced only after a full write, as page_ is both the next frame and the page number in the
    // file.
    ++page_;
    return true;
}

std::string saveTiff3dTask::error_text() {
    switch (error_) {
    case unsupported_pixel_format: return "Unsupported pixel format";
    case filename_empty: return "Filename Empty";
    case general_error: return "General Error";
    case invalid_pipe_configuration: return "Invalid Pipe Configuration";
    case unable_to_open:
        return open_failure_text(QStringLiteral("Unable to open TIFF file for writing"), path_, open_error_)
            .toLocal8Bit()
            .toStdString();
    case empty_data: return "Empty Data";
    default: return std::string();
    }
}

} // namespace PipeExport
