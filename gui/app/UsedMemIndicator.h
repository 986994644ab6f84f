/*
 * Declares a small widget that graphs recent values, and the ring buffer behind it. Values enter
 * through the slots, and painting reads them back.
 */
#pragma once
// Bar graph of the last used-memory values that the library reported.

#include <QWidget>

#include <cstdint>
#include <memory>

struct UsedMemHistory {
    static constexpr int size = 64;
    uint32_t samples[size] = {};
    uint32_t maximum = 524288;
    // The slot that the next value overwrites; stays within 0 to size - 1.
    int write_index = 0;
};

class UsedMemIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UsedMemIndicator(QWidget* parent = nullptr);
    ~UsedMemIndicator() override;

public slots:
    void feedValue(uint value);
    void setMaximumValue(uint value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<UsedMemHistory> history_;
};
