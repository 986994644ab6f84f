#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace dp::one {

constexpr const char* kXYCalibrationFailure = "wrong xy calibration file!\n";

// Where the merged shifts of the two x-y calibration images go.
class iXYCalibLoadResult {
public:
    virtual ~iXYCalibLoadResult() = default;
    virtual void put(uint32_t x, uint32_t y, int32_t dx, int32_t dy) = 0;
    virtual void fail() = 0;
};

// Reads both images (a pixel value v other than 128 shifts its pixel by
// 128 - min(v, 255)) and delivers the merged shifts in the order of x, then
// y; when either image cannot be read, calls `fail` and delivers nothing.
void load_xy_calibration(const std::string& x_file_name, const std::string& y_file_name, iXYCalibLoadResult& result);

struct XYShift {
    int32_t dx = 0;
    int32_t dy = 0;
};

// The pixels that move, and by how much: only those, so that an event's
// lookup is one hash probe.
class XYCalibrationMap final : public iXYCalibLoadResult {
public:
    void put(uint32_t x, uint32_t y, int32_t dx, int32_t dy) override;
    // Raises CalibrationLoadFailure with kXYCalibrationFailure.
    void fail() override;

    // The shift of pixel (x, y), or null when it does not move.
    const XYShift* find(uint32_t x, uint32_t y) const {
        const auto it = shifts_.find(key(x, y));
        return it == shifts_.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return shifts_.size(); }
    void clear() { shifts_.clear(); }

private:
    static uint64_t key(uint32_t x, uint32_t y) { return (static_cast<uint64_t>(x) << 32) | y; }
    // The key is already x * 2^32 + y.
    struct KeyHash {
        std::size_t operator()(uint64_t k) const { return static_cast<std::size_t>(k); }
    };
    std::unordered_map<uint64_t, XYShift, KeyHash> shifts_;
};

// Loads both images into `map`; a load that fails logs kXYCalibrationFailure
// at info level and leaves the map empty.
void load_xy_calibration_map(const std::string& x_file_name, const std::string& y_file_name, XYCalibrationMap& map);

} // namespace dp::one
