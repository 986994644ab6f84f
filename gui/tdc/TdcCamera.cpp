// The device controller's camera commands and reads: each command reaches
// the device with as few library calls as its change needs.

#include "tdc/Tdc.h"

#include <zkTDC1.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const QString device_title = QStringLiteral("Device");

// The library tells the length of a text before handing it over; a length
// beyond this is not believed.
constexpr size_t max_text_length = 4096;

// A buffer for a text the library reports as `length` bytes including its
// zero: capped, with one spare zero byte of our own at the end.
std::vector<char> text_buffer(size_t& length) {
    // The caller's length is capped too, so it can be given to the library as the capacity: a
    // reported 5000 becomes 4096 with a buffer of 4097 bytes.
    length = std::min(length, max_text_length);
    return std::vector<char>(length + 1, '\0');
}

// At most length - 1 characters of the buffer (and at most `count`), up to
// the first zero byte.
std::string text_from(const std::vector<char>& buffer, size_t length, size_t count) {
    // The test for 0 keeps the unsigned subtraction from wrapping. With length 6 and count 9 the
    // limit is 5, so a count larger than the buffer cannot lead the search past its end.
    const size_t limit = std::min(count, length > 0 ? length - 1 : 0);
    const auto end = std::find(buffer.begin(), buffer.begin() + std::ptrdiff_t(limit), '\0');
    return std::string(buffer.begin(), end);
}

} // namespace

void Tdc::execute(pTdcCmd command) {
    // An empty pointer is ignored; otherwise the command itself picks on_cmos_blob_set or
    // on_cmos_roi_set.
    if (command) command->accept(*this);
}

// Compares the wanted settings with the last applied set and takes one of three ways: no call when
// nothing differs, the exposure call alone when only slope time or frame count differ, or else the
// full sequence of sensor settings, blob algorithm and blob parameters. The wanted set is recorded
// as applied only after every call has succeeded, so repeating a failed command sends it again.
void Tdc::on_cmos_blob_set(const TdcCmdCmosBlobSet& command) {
    const auto handle = device_handle();
    if (!handle) {
        emit_event<HEventError>(device_title, QStringLiteral("Cannot apply settings\nDevice is not initialized"));
        return;
    }
    const CameraParams& wanted = command.params;
    const auto fail = [this](const QString& headline, int code) {
        emit_event<HEventError>(device_title, headline + error_text(code));
    };

    // A device without applied settings is given everything.
    const std::uint32_t changes = applied_camera_params_ ? applied_camera_params_->change_mask(wanted) : ~0u;
    if (changes == 0) return;
    // The exposure mask is 2 + 16 = 18. A new frame count alone gives 16, and nothing is left
    // after masking; with a new analog gain the changes are 48, 32 is left, and the full sequence
    // runs.
    if ((changes & ~exposure_only_changes) == 0) {
        const int result = zk_tdc_cam_set_exposure(*handle, wanted.single_slope_us, wanted.frame_count);
        if (result < 0) {
            fail(QStringLiteral("Cannot apply settings\n"), result);
            return;
        }
        applied_camera_params_ = wanted;
        return;
    }

    zk_CmosSmootherParameters cmos{};
    try {
        // Converted before the first library call, so a shutter mode outside 0..5 leaves the
        // device untouched.
        cmos = to_cmos_smoother_parameters(wanted);
    } catch (int) {
        emit_event<HEventError>(device_title, QStringLiteral("Cannot apply settings (bad cast)"));
        return;
    }
    int result = zk_tdc_set_cmos_and_smoothers_params(*handle, &cmos);
    if (result < 0) {
        fail(QStringLiteral("Cannot apply settings\n"), result);
        return;
    }
    // The algorithm is named only when it changed, and an empty name makes no call. The blob
    // parameters below are sent each time this point is passed.
    if ((changes & change_blob_algo_name) && !wanted.blob_algo_name.empty()) {
        result = zk_tdc_set_blob(*handle, wanted.blob_algo_name.c_str());
        if (result < 0) {
            fail(QStringLiteral("Cannot apply blob algo\n"), result);
            return;
        }
    }
    const zk_BlobParameters blob = to_blob_parameters(wanted);
    result = zk_tdc_set_blob_parameters(*handle, &blob);
    if (result < 0) {
        fail(QStringLiteral("Cannot apply settings\n"), result);
        return;
    }
    applied_camera_params_ = wanted;
}

void Tdc::on_cmos_roi_set(const TdcCmdCmosROISet& command) {
    const auto handle = device_handle();
    if (!handle) return;
    // The command holds sizes while the library takes inclusive maxima: xmin 100 with xsize 200
    // becomes 100..299.
    const int result = zk_tdc_cam_set_roi(*handle, command.xmin, command.xmin + command.xsize - 1, command.ymin,
                                          command.ymin + command.ysize - 1);
    if (result < 0) {
        emit_event<HEventError>(device_title,
                                QStringLiteral("Cannot apply camera hardware ROI (%1)\n").arg(error_text(result)));
        return;
    }
    // Every listener learns the region the device really took.
    read_camera_roi();
}

// Only a failed read of the sensor settings ends this early. A failure in the blob parameters or
// the algorithm name leaves valid true and just fills error_text, where a later failure replaces
// the text of an earlier one, so callers have to look at both.
CameraParams Tdc::read_camera_params() {
    CameraParams record;
    const auto handle = device_handle();
    if (!handle) return record;

    zk_CmosSmootherParameters cmos{};
    int result = zk_tdc_get_cmos_and_smoothers_params(*handle, &cmos);
    if (result < 0) {
        record.error_text = error_text(result).toStdString();
        return record;
    }
    zk_BlobParameters blob{};
    const bool blob_read = [&] {
        result = zk_tdc_get_blob_parameters(*handle, &blob);
        if (result < 0) record.error_text = error_text(result).toStdString();
        return result >= 0;
    }();

    size_t length = 0;
    // The first call passes no buffer and only asks for the length; 0 leaves the name empty.
    result = zk_tdc_get_blob(*handle, nullptr, 0, &length);
    if (result < 0) {
        record.error_text = error_text(result).toStdString();
    } else if (length != 0) {
        auto buffer = text_buffer(length);
        size_t count = 0;
        // The library is told length and not the buffer's real size, which keeps the spare zero
        // byte at the end out of its reach.
        result = zk_tdc_get_blob(*handle, buffer.data(), length, &count);
        if (result < 0)
            record.error_text = error_text(result).toStdString();
        else
            record.blob_algo_name = text_from(buffer, length, count);
    }

    record.valid = true;
    // A mode out of range is not copied: the record keeps 0 and becomes invalid, though the
    // remaining fields are still filled in below.
    if (cmos.shutter_mode >= 0 && cmos.shutter_mode < shutter_mode_count) {
        record.shutter_mode = cmos.shutter_mode;
    } else {
        record.valid = false;
        record.error_text = "Not properly formed reply";
    }
    copy_from_cmos_smoother_parameters(cmos, record);
    if (blob_read) copy_from_blob_parameters(blob, record);
    return record;
}

// Without a device this returns false with no event; a failing library call is announced as
// HEventError.
bool Tdc::get_supported_features(int* features) {
    const auto handle = device_handle();
    if (!handle) return false;
    const int result = zk_tdc_cam_get_supported_features(*handle, features);
    if (result >= 0) return true;
    emit_event<HEventError>(device_title,
                            QStringLiteral("Cannot get supported features of camera (%1)\n").arg(error_text(result)));
    return false;
}

std::optional<Temperatures> Tdc::get_temperatures() {
    const auto handle = device_handle();
    if (!handle) return std::nullopt;
    Temperatures value;
    if (zk_tdc_cam_get_temperatures(*handle, &value.fpga, &value.cmos) < 0) return std::nullopt;
    return value;
}

int Tdc::set_fan_speed(int speed) {
    const auto handle = device_handle();
    if (!handle) return 0;
    // Only the low 8 bits go to the device: 255 stays 255, 256 becomes 0 and 300 becomes 44.
    return zk_tdc_cam_set_fanspeed(*handle, speed & 0xff);
}

unsigned Tdc::get_fan_speed() {
    const auto handle = device_handle();
    if (!handle) return 0;
    static const char name[] = "FanSpeed";
    size_t length = 0;
    if (zk_tdc_cam_get_parameter(*handle, name, nullptr, &length) < 0) return 0;
    auto buffer = text_buffer(length);
    // A copy, because the call receives its address and may change it, while length is still
    // needed to bound the text.
    size_t capacity = length;
    zk_tdc_cam_get_parameter(*handle, name, buffer.data(), &capacity);
    std::istringstream text(text_from(buffer, length, length));
    unsigned speed = 0;
    // Reads the leading number and ignores what follows, so "120 rpm" gives 120; an empty buffer
    // fails here and gives 0.
    if (!(text >> speed)) return 0;
    return speed;
}
