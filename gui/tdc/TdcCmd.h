#pragma once
// Camera commands: the panels build one and hand it to the device controller,
// which picks the library calls that carry it out.

#include "tdc/CameraParams.h"

#include <QMetaType>

#include <cstdint>
#include <memory>

class TdcCmdCmosROISet;
class TdcCmdCmosBlobSet;

class iTdcCmdAcceptor {
public:
    virtual ~iTdcCmdAcceptor() = default;
    virtual void on_cmos_roi_set(const TdcCmdCmosROISet& command) = 0;
    virtual void on_cmos_blob_set(const TdcCmdCmosBlobSet& command) = 0;
};

class iTdcCmd {
public:
    virtual ~iTdcCmd() = default;
    virtual void accept(iTdcCmdAcceptor& acceptor) const = 0;
};

using pTdcCmd = std::shared_ptr<iTdcCmd>;

// A complete set of camera settings to bring to the device.
class TdcCmdCmosBlobSet : public iTdcCmd {
public:
    explicit TdcCmdCmosBlobSet(const CameraParams& params) : params(params) {}
    void accept(iTdcCmdAcceptor& acceptor) const override;
    const CameraParams params;
};

// The sensor's hardware region of interest in pixels, minimum inclusive.
class TdcCmdCmosROISet : public iTdcCmd {
public:
    TdcCmdCmosROISet(std::uint32_t xmin, std::uint32_t xsize, std::uint32_t ymin, std::uint32_t ysize)
        : xmin(xmin), xsize(xsize), ymin(ymin), ysize(ysize) {}
    void accept(iTdcCmdAcceptor& acceptor) const override;
    const std::uint32_t xmin, xsize, ymin, ysize;
};

Q_DECLARE_METATYPE(pTdcCmd)
