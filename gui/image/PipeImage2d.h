#pragma once
// The thread that feeds one live image window from an x-y image pipe.

#include "image/DataMetaTypes.h"

#include <QMetaType>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <optional>

struct PipeImage2dParamsPOD {
    uint16_t xsize = 1024;
    uint16_t ysize = 1024;
    int16_t xoffset = 0;
    int16_t yoffset = 0;
    uint64_t tsize = ~uint64_t(0); // all ones: the whole time range
    int64_t toffset = 0;
    uint32_t xbinning = 1;
    uint32_t ybinning = 1;
    uint32_t tbinning = 1;
    int32_t datasource = 0; // 0 all, 1 events, 2 RAM data
    int32_t colorspace = 0;
    int32_t bitsize = 2; // pixel format code
};
Q_DECLARE_METATYPE(PipeImage2dParamsPOD)

// Fills the record from a key=value text; 0, or non-zero with the error text
// set (-1 for a malformed value). Never throws.
int parse_image_params(const QString& text, PipeImage2dParamsPOD& params, QString& error_text);

struct PipeImage2dParams : PipeImage2dParamsPOD {
    class iImageSourceAcceptor {
    public:
        virtual ~iImageSourceAcceptor() = default;
        virtual void all() = 0;
        virtual void ram_data() = 0;
        virtual void events() = 0;
    };
    class iImageSource {
    public:
        virtual ~iImageSource() = default;
        virtual void accept(iImageSourceAcceptor& acceptor) const = 0;
    };

    PipeImage2dParams() = default;
    // The image source follows the record's data source.
    explicit PipeImage2dParams(const PipeImage2dParamsPOD& pod);

    std::shared_ptr<const iImageSource> source;
};

class ImageSourceAll : public PipeImage2dParams::iImageSource {
public:
    void accept(PipeImage2dParams::iImageSourceAcceptor& acceptor) const override { acceptor.all(); }
};
class ImageSourceRamData : public PipeImage2dParams::iImageSource {
public:
    void accept(PipeImage2dParams::iImageSourceAcceptor& acceptor) const override { acceptor.ram_data(); }
};
class ImageSourceEvents : public PipeImage2dParams::iImageSource {
public:
    void accept(PipeImage2dParams::iImageSourceAcceptor& acceptor) const override { acceptor.events(); }
};

// Owns one image pipe and lends the library one pixel buffer. Every finished
// fill is announced with new_image; the library fills the same buffer again
// after the next buffer request, so a window painting it meanwhile may show a
// part of the next fill (accumulation sums in this same buffer).
class PipeImage2d : public QThread {
    Q_OBJECT
public:
    // Throws the library's negative code as an int when the pipe cannot be
    // opened, -4 when the buffer cannot be allocated.
    PipeImage2d(int handle, const PipeImage2dParams& params, QObject* parent = nullptr);
    ~PipeImage2d() override;

    const pData& image() const { return data_; }
    int pipe_id() const { return pipe_id_; }

signals:
    void new_image(pData image);
    void closed();

protected:
    void run() override;

private:
    static int provide_buffer(void* self, void** buffer);

    int handle_;
    int pipe_id_ = -1;
    uint64_t expected_bytes_ = 0;
    pData data_;
};

// The started thread over a new pipe of the device (the controller's
// device_handle), owned by the caller; null with *error set when there is no
// device (-10) or the pipe is refused.
PipeImage2d* create_image_pipe(std::optional<int> handle, const PipeImage2dParams& params, int* error);
