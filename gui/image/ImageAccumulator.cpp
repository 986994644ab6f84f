/*
 * Passes each incoming image on for display and steers, through the image's clear-before-fill
 * flag, whether the next fill starts afresh or adds to the sum. The count climbs to the wanted
 * number; then a frozen copy is shown until a reset.
 */
#include "image/ImageAccumulator.h"

ImageAccumulator::ImageAccumulator(QObject* parent) : QObject(parent) {}

void ImageAccumulator::set_image_data(pData image) {
    if (!image) return;
    latest_ = image;
    // The first image after a reset is shown but not counted.
    if (reset_pending_) {
        reset_pending_ = false;
        image->set_clear_before_fill(true);
        emit new_image(image);
        return;
    }
    if (accu_number_ == 0) {
        emit new_image(image);
        return;
    }
    // From here on the library sums into the buffer.
    image->set_clear_before_fill(false);
    // With a number of 3 and a count of 2, this image completes the sum.
    if (accu_number_ == accu_count_ + 1) {
        accu_count_ = accu_number_;
        // The buffer goes on summing; the display keeps this copy.
        snapshot_ = image->clone();
        emit new_image(snapshot_);
        emit accu_status_changed(accu_count_, accu_number_);
    } else if (accu_count_ >= accu_number_) {
        emit new_image(snapshot_);
    } else {
        ++accu_count_;
        emit new_image(image);
        emit accu_status_changed(accu_count_, accu_number_);
    }
}

void ImageAccumulator::so_accu_reset() {
    accu_count_ = 0;
    // Set at once, so that a fill before the next image arrives can already start afresh.
    if (latest_) latest_->set_clear_before_fill(true);
    emit accu_status_changed(0, accu_number_);
    reset_pending_ = true;
}

void ImageAccumulator::so_set_accu_number(int number) {
    accu_number_ = number;
    if (number == 0) {
        accu_count_ = 0;
        if (latest_) latest_->set_clear_before_fill(true);
    }
    emit accu_status_changed(accu_count_, accu_number_);
}
