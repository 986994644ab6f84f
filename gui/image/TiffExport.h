#pragma once
// Uncompressed TIFF files through libtiff: single images and multi-page
// stacks, every source pixel converted to the sample type of a format code.

#include "image/Data.h"
#include "utilities/AbstractIterableTask.h"

#include <QString>

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace PipeExport {

// TIFF format codes: the sample type written to the file.
enum TiffFormat : int {
    tiff_uint32 = 0,
    tiff_uint16 = 1,
    tiff_uint64 = 2,
    tiff_float32 = 3,
    tiff_refused = 4,
    tiff_uint8 = 6,
};

// The format code that keeps a pixel format's own type; -1 for an unknown one.
int tiff_format_for_pixel_format(int pixel_format);

// Results of the writers.
constexpr int tiff_ok = 0;
// The file could not be opened, or the page's tags were refused.
constexpr int tiff_open_failed = -1;
// A row or the page's directory could not be written (a full disk).
constexpr int tiff_write_failed = -2;

// Sets the tags of one page; -1 for code 4 or when libtiff refuses a tag.
int tiff_set_page_fields(TIFF* tif, int width, int height, int format, bool multi_page, int page);

// "<what>: <path>", then ": <the system's reason>" when error (an errno
// value) is not 0: what the user needs to fix a file that cannot be opened.
QString open_failure_text(const QString& what, const QString& path, int error);

// Creates the file ("w") with the tags of page 0 set; null for a negative
// size, a file that cannot be created or refused tags. On null, errno holds
// the system's reason, 0 when the system refused nothing.
TIFF* tiff_open_page(const QString& path, int width, int height, int format, bool multi_page);

// One page of a multi-page file: tags, every row converted, the directory.
// 0, or -1 when the tags are refused, a row or the directory is not written
// or the pixels are missing.
int tiff_write_page(int width, int height, TIFF* tif, const uint8_t* pixels, int format, int page);
int tiff_write_page(int width, int height, TIFF* tif, const uint16_t* pixels, int format, int page);
int tiff_write_page(int width, int height, TIFF* tif, const uint32_t* pixels, int format, int page);
int tiff_write_page(int width, int height, TIFF* tif, const uint64_t* pixels, int format, int page);
int tiff_write_page(int width, int height, TIFF* tif, const float* pixels, int format, int page);
int tiff_write_page(int width, int height, TIFF* tif, const double* pixels, int format, int page);

// A single-image file: tiff_ok, tiff_open_failed (also for code 4 and
// missing pixels; errno as after tiff_open_page) or tiff_write_failed.
int tiff_write_image(int width, int height, const uint8_t* pixels, int format, const QString& path);
int tiff_write_image(int width, int height, const uint16_t* pixels, int format, const QString& path);
int tiff_write_image(int width, int height, const uint32_t* pixels, int format, const QString& path);
int tiff_write_image(int width, int height, const uint64_t* pixels, int format, const QString& path);
int tiff_write_image(int width, int height, const float* pixels, int format, const QString& path);
int tiff_write_image(int width, int height, const double* pixels, int format, const QString& path);

// A sequence of images for the stack export.
class AbstractImageStack {
public:
    // A view of image index; an empty view when there is none.
    virtual DataView frame(int index) = 0;
    virtual int nr_frames() = 0;
    virtual ~AbstractImageStack() = default;
    // The name written as the page's PageName tag, so that a page can be
    // told apart when images were left out; empty: no tag.
    virtual std::string page_name(int /*index*/) { return {}; }
};

struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// Writes a stack as one multi-page file, one page per step. Every page gets
// the format code of image 0's pixel format and is converted from its own.
class saveTiff3dTask : public AbstractIterableTask {
public:
    enum Error : int {
        no_error = 0,
        unsupported_pixel_format = 10,
        filename_empty = 11,
        general_error = 12,
        invalid_pipe_configuration = 13,
        unable_to_open = 14,
        empty_data = 15,
    };
    // At most this many pages; later frames are dropped without an error.
    static constexpr int max_pages = 32767;

    // The stack is not owned: the caller keeps it alive while the task runs.
    saveTiff3dTask(const QString& path, AbstractImageStack* stack);
    ~saveTiff3dTask() override = default;

    int nr_steps() override;
    void init() override;
    void cancel() override;
    bool step() override;
    std::string error_text() override;

    int error_code() const { return error_; }
    // Pages written so far, for progress read-outs.
    int pages_written() const { return page_; }

private:
    bool probe();
    bool write_next_page();

    QString path_;
    AbstractImageStack* stack_;
    int error_ = no_error;
    TiffFile tif_;
    int phase_ = 0; // 0 probe, 1 pages, 2 done
    int format_ = 0;
    int pixel_format_ = 0;
    int nr_images_ = 0;
    int page_ = 0;
    int open_error_ = 0; // errno of a file that could not be created
};

} // namespace PipeExport
