#include "dp/zero/ZeroSettings.h"

namespace dp {

DldWordSettings dld_word_settings(const DldParams& dld, const DldWordSettings& modes) {
    DldWordSettings d = modes;
    d.dif1_wrap_threshold = static_cast<int32_t>(dld.roi_block_x.offset);
    d.dif1_wrap_width = dld.field_shift_x;
    d.dif1_offset = static_cast<int32_t>(dld.extent_x);
    d.dif2_wrap_threshold = static_cast<int32_t>(dld.roi_block_y.offset);
    d.dif2_wrap_width = dld.field_shift_y;
    d.dif2_offset = static_cast<int32_t>(dld.extent_y);
    d.sum_offset = dld.roi_block_t.offset;
    // A layout without a time field leaves the sum unwrapped.
    d.sum_wrap_width = dld.field_shift_t > 0 && dld.field_shift_t < 64 ? static_cast<unsigned>(dld.field_shift_t)
                                                                       : 64;
    return d;
}

} // namespace dp
