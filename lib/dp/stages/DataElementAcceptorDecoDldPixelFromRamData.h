#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dp/chain/DataElementAcceptorDeco.h"

namespace dp::one {

// Turns the words of a RAM block of a 1DDLD device into weighted pixels: the
// low byte of the index is the x bin, the rest the row, and the word the
// weight. The RAM element itself goes no further.
template <class Base>
class DataElementAcceptorDecoDldPixelFromRamData : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int32_t pixel_offset = 0;
        // TDC:Data_Flow_Off: the rows then start at 0 instead of 128.
        uint8_t data_flow_off = 0;
    };

    explicit DataElementAcceptorDecoDldPixelFromRamData(InitParam p)
        : Base(std::move(p.next)),
          pixel_offset_(static_cast<uint32_t>(p.pixel_offset)),
          row_offset_(p.data_flow_off ? 0u : 128u) {}

    void accept_ram_data(const dp::RamDataElement& element) override {
        dp::WeightedDataElement pixel{};
        pixel.sum = 0;
        pixel.dif1 = static_cast<uint32_t>(element.index & 0xFF) - pixel_offset_;
        pixel.dif2 = static_cast<uint32_t>(element.index >> 8) + row_offset_;
        pixel.weight = element.word;
        this->next().accept_weighted(pixel);
    }

    std::string describe() const override { return "[dld pixel from ram data] -> " + this->next().describe(); }

private:
    // Unsigned, so that x below the offset wraps to its two's complement.
    uint32_t pixel_offset_;
    uint32_t row_offset_;
};

} // namespace dp::one
