#pragma once
// Decides which image a live window shows while the library sums images into
// the pipe's buffer: every image, the growing sum, or a frozen copy of it.

#include "image/DataMetaTypes.h"

#include <QObject>

class ImageAccumulator : public QObject {
    Q_OBJECT
public:
    explicit ImageAccumulator(QObject* parent = nullptr);

    int accu_number() const { return accu_number_; }
    int accu_count() const { return accu_count_; }

signals:
    void accu_status_changed(int count, int number);
    void new_image(pData image);

public slots:
    void set_image_data(pData image);
    void so_accu_reset();
    void so_set_accu_number(int number);

private:
    int accu_number_ = 0; // 0: accumulation off
    int accu_count_ = 1;
    bool reset_pending_ = false;
    pData snapshot_;
    pData latest_;
};
