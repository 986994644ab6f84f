#pragma once
// Edits the top-left cells of a smoother's pixel mask as a grid of check
// boxes. The dialog writes into a copy, so a cancelled edit changes nothing.

#include "tdc/CameraParams.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;

class PixelMaskDialog : public QDialog {
    Q_OBJECT
public:
    class iPixelAccess {
    public:
        virtual ~iPixelAccess() = default;
        virtual std::uint8_t* pixel(int row, int column) = 0;
    };

    // size x size boxes; cells at or beyond limit stay unchecked.
    PixelMaskDialog(int limit, int size, iPixelAccess& pixels, QWidget* parent = nullptr);

    // Row-major, size x size.
    const std::vector<QCheckBox*>& check_boxes() const { return checks_; }

private slots:
    void read_checks(int state);

private:
    int size_;
    iPixelAccess& pixels_;
    std::vector<QCheckBox*> checks_;
};

// A private copy of one 8x8 mask.
class PixelAccess : public PixelMaskDialog::iPixelAccess {
public:
    explicit PixelAccess(const PixelMask& mask) : mask_(mask) {}
    std::uint8_t* pixel(int row, int column) override { return &mask_[std::size_t(row) * 8 + std::size_t(column)]; }
    const PixelMask& mask() const { return mask_; }

private:
    PixelMask mask_;
};
