#pragma once
// A frames source for the window tests: count frames of a given size whose
// 16-bit pixels all hold base + index, and a record of every selection.

#include "image/AbstractImageFrames.h"

#include "gui/window/ImageFixtures.h"

#include <vector>

class CountingFrames : public AbstractImageFrames {
    Q_OBJECT
public:
    CountingFrames(int count, QSize size = {4, 3}, int base = 1000) : count_(count), size_(size), base_(base) {}

    QSize frameSize() override { return size_; }
    int nrFrames() override { return count_; }

    // Out of range selections emit nothing.
    void setSelectedFrame(int index) override {
        selections_.push_back(index);
        if (index < 0 || index >= count_) return;
        const double value = base_ + index;
        emit dataChanged(DataView(make_image(1, size_.width(), size_.height(), [value](int, int) { return value; })));
    }

    const std::vector<int>& selections() const { return selections_; }

private:
    int count_;
    QSize size_;
    int base_;
    std::vector<int> selections_;
};
