/*
 * Moves a camera parameter record between its forms: QSettings entries, key/value text typed or
 * stored by a user, and the two C structures of the acquisition library. Text is first split into
 * a map of pairs, from which ParamTextReader converts one field after another; settings are read
 * and written key by key under a prefix. Pixel masks travel as text in both of these forms and as
 * 64 raw bytes in the library structures. change_mask compares two records and reports the
 * differing fields as bits.
 */
#include "app/CameraParams.h"

#include "Utilities/KeyValueList.h"

#include <QSettings>

#include <cmath>
#include <cstring>

namespace {

// The index is the mode number kept in the record, saved to the settings and passed to the
// library, so reordering the names changes what stored numbers mean. A shutter_mode_count larger
// than this list would leave null entries that the lookups below dereference.
const char* const shutter_mode_names[shutter_mode_count] = {
    "FULLY_EXTERNAL",
    "IMMEDIATE_START_INTERNAL_TIMER",
    "IMMEDIATE_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
    "EXTERNAL_START_INTERNAL_TIMER",
    "EXTERNAL_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
    "IMMEDIATE_START_EXTERNAL_FINISH",
};

// NaN counts as different even from NaN, so a field holding one is reported as changed in each
// comparison.
bool differs(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

// Turns the values of a parsed parameter text into fields, one key at a
// time, stopping at the first value that does not convert.
class ParamTextReader {
public:
    // Keeps a reference, not a copy: the map must outlive the reader.
    explicit ParamTextReader(const QMap<QString, QString>& pairs) : pairs_(pairs) {}

    // The stored key doubles as the error flag, so the keys handed to the readers must not be
    // empty.
    bool failed() const { return !bad_key_.isEmpty(); }
    const QString& bad_key() const { return bad_key_; }

    // An absent key leaves the field as it was, which lets a text override just some parameters. A
    // key that is present with an empty value does not convert and counts as a failure.
    void read_unsigned(const char* key, std::uint32_t& field) {
        const QString* value = find(key);
        if (!value) return;
        bool ok = false;
        const uint v = value->toUInt(&ok, 10); // refuses a sign and what exceeds 32 bits
        if (!ok) return fail(key);
        field = v;
    }

    void read_signed(const char* key, std::int32_t& field) {
        const QString* value = find(key);
        if (!value) return;
        bool ok = false;
        const int v = value->toInt(&ok, 10);
        if (!ok) return fail(key);
        field = v;
    }

    void read_double(const char* key, double& field) {
        const QString* value = find(key);
        if (!value) return;
        bool ok = false;
        const double v = value->toDouble(&ok); // always the C locale's point
        if (!ok) return fail(key);
        field = v;
    }

    // Accepts the names of the table, in any letter case, and stores the index; a mode given as a
    // number is refused. For example "immediate_start_internal_timer" gives 1.
    void read_shutter_mode(const char* key, std::int32_t& field) {
        const QString* value = find(key);
        if (!value) return;
        for (int mode = 0; mode < shutter_mode_count; ++mode) {
            if (value->compare(QLatin1String(shutter_mode_names[mode]), Qt::CaseInsensitive) == 0) {
                field = mode;
                return;
            }
        }
        fail(key);
    }

    // Cannot fail: the mask parser accepts any text, and a key that is present replaces the whole
    // mask.
    void read_mask(const char* key, PixelMask& field) {
        if (const QString* value = find(key)) parse_pixel_mask_text(*value, field);
    }

    // Goes through a 32-bit value because the field is a single byte, starting from the current
    // value so that an absent key changes nothing. Larger numbers are not refused but cut to their
    // low 8 bits: 300 becomes 44.
    void read_white_pixel_min(const char* key, std::uint8_t& field) {
        std::uint32_t v = field;
        read_unsigned(key, v);
        if (!failed()) field = static_cast<std::uint8_t>(v & 0xFFu);
    }

    void read_string(const char* key, std::string& field) {
        if (const QString* value = find(key)) field = value->toStdString();
    }

private:
    // Null once a value has failed, so that nothing after it is converted.
    const QString* find(const char* key) const {
        // This one check makes the first failure final. Later reads see no value, leave their
        // fields alone and cannot overwrite the reported key.
        if (failed()) return nullptr;
        const auto it = pairs_.constFind(QLatin1String(key));
        return it == pairs_.constEnd() ? nullptr : &it.value();
    }

    void fail(const char* key) { bad_key_ = QLatin1String(key); }

    const QMap<QString, QString>& pairs_;
    QString bad_key_;
};

} // namespace

// Gives the numeric fields and masks their neutral values; blob_algo_name is left as it is. The
// result does not pass is_storable, as frame_count and single_slope_us are 0.
void CameraParams::reset() {
    valid = false;
    shutter_mode = 0;
    single_slope_us = 0;
    dual_slope_us = 0;
    triple_slope_us = 0;
    frame_count = 0;
    analog_gain = 0;
    digital_gain = 0.0;
    black_offset = 0;
    black_cal_offset = 0;
    white_pixel_min = 0;
    smoother_shift1 = 0;
    smoother_pixel_mask1.fill(0);
    smoother_shift2 = 0;
    smoother_pixel_mask2.fill(0);
    // 1 rather than 0, the smallest value is_storable accepts.
    unbinning = 1;
    dif_min_top = 0;
    dif_min_bottom = 0;
    z_scale_factor = 0.0;
}

// Checks the field values alone and does not look at valid, which load sets without calling this.
bool CameraParams::is_storable() const {
    return shutter_mode >= 0 && shutter_mode < shutter_mode_count && frame_count != 0 && single_slope_us != 0 &&
           !blob_algo_name.empty() && unbinning >= 1;
}

// The prefix is joined to the key as it stands, so it must bring its own separator. The names here
// are those save writes and differ in places from the text form: "dual_slope" here,
// "dual_slope_us" there.
void CameraParams::load(QSettings& store, const QString& prefix) {
    // This key stands for the whole record: without it nothing is touched, not even valid. Once it
    // is found, any other missing number becomes 0 and a missing mask is cleared, instead of
    // keeping the previous value.
    if (!store.contains(prefix + QLatin1String("unbinning"))) return;
    const auto get = [&](const char* key) { return store.value(prefix + QLatin1String(key)); };
    unbinning = get("unbinning").toUInt();
    analog_gain = get("analog_gain").toUInt();
    dif_min_top = get("dif_min_top").toUInt();
    frame_count = get("frame_count").toUInt();
    black_offset = get("black_offset").toUInt();
    digital_gain = get("digital_gain").toDouble();
    shutter_mode = get("shutter_mode").toInt();
    dual_slope_us = get("dual_slope").toUInt();
    blob_algo_name = get("blob_algo_name").toString().toStdString();
    dif_min_bottom = get("dif_min_bottom").toUInt();
    z_scale_factor = get("z_scale_factor").toDouble();
    single_slope_us = get("single_slope").toUInt();
    smoother_shift1 = get("smoother_shift1").toUInt();
    smoother_shift2 = get("smoother_shift2").toUInt();
    triple_slope_us = get("triple_slope").toUInt();
    white_pixel_min = static_cast<std::uint8_t>(get("white_pixel_min").toInt() & 0xFF);
    black_cal_offset = get("black_cal_offset").toInt();
    parse_pixel_mask_text(get("smoother_pixel_mask1").toString(), smoother_pixel_mask1);
    parse_pixel_mask_text(get("smoother_pixel_mask2").toString(), smoother_pixel_mask2);
    valid = true;
}

// Writes the same keys load reads, so a field added to one must be added to the other. The flag
// valid is not stored, since load derives it from the presence of "unbinning". The casts pick the
// QVariant type, and masks are written as text.
void CameraParams::save(QSettings& store, const QString& prefix) const {
    const auto set = [&](const char* key, const QVariant& value) {
        store.setValue(prefix + QLatin1String(key), value);
    };
    set("unbinning", uint(unbinning));
    set("analog_gain", uint(analog_gain));
    set("dif_min_top", uint(dif_min_top));
    set("frame_count", uint(frame_count));
    set("black_offset", uint(black_offset));
    set("digital_gain", digital_gain);
    set("shutter_mode", int(shutter_mode));
    set("dual_slope", uint(dual_slope_us));
    set("blob_algo_name", QString::fromStdString(blob_algo_name));
    set("dif_min_bottom", uint(dif_min_bottom));
    set("z_scale_factor", z_scale_factor);
    set("single_slope", uint(single_slope_us));
    set("smoother_shift1", uint(smoother_shift1));
    set("smoother_shift2", uint(smoother_shift2));
    set("triple_slope", uint(triple_slope_us));
    set("white_pixel_min", int(white_pixel_min));
    set("black_cal_offset", int(black_cal_offset));
    set("smoother_pixel_mask1", pixel_mask_text(smoother_pixel_mask1));
    set("smoother_pixel_mask2", pixel_mask_text(smoother_pixel_mask2));
}

// Each compared field has its own bit, and 0 means no difference was found. valid takes no part. A
// new field needs a bit and a line here, otherwise its changes go unnoticed by callers.
std::uint32_t CameraParams::change_mask(const CameraParams& o) const {
    std::uint32_t mask = 0;
    const auto mark = [&mask](bool changed, CameraParamsChange bit) {
        if (changed) mask |= bit;
    };
    mark(shutter_mode != o.shutter_mode, change_shutter_mode);
    mark(single_slope_us != o.single_slope_us, change_single_slope_us);
    mark(dual_slope_us != o.dual_slope_us, change_dual_slope_us);
    mark(triple_slope_us != o.triple_slope_us, change_triple_slope_us);
    mark(frame_count != o.frame_count, change_frame_count);
    mark(analog_gain != o.analog_gain, change_analog_gain);
    mark(differs(digital_gain, o.digital_gain), change_digital_gain);
    mark(black_offset != o.black_offset, change_black_offset);
    mark(black_cal_offset != o.black_cal_offset, change_black_cal_offset);
    mark(white_pixel_min != o.white_pixel_min, change_white_pixel_min);
    mark(smoother_shift1 != o.smoother_shift1, change_smoother_shift1);
    mark(smoother_pixel_mask1 != o.smoother_pixel_mask1, change_smoother_pixel_mask1);
    mark(smoother_shift2 != o.smoother_shift2, change_smoother_shift2);
    mark(smoother_pixel_mask2 != o.smoother_pixel_mask2, change_smoother_pixel_mask2);
    mark(blob_algo_name != o.blob_algo_name, change_blob_algo_name);
    mark(unbinning != o.unbinning, change_unbinning);
    mark(dif_min_top != o.dif_min_top, change_dif_min_top);
    mark(dif_min_bottom != o.dif_min_bottom, change_dif_min_bottom);
    mark(differs(z_scale_factor, o.z_scale_factor), change_z_scale_factor);
    return mask;
}

// Gives a null string for a number outside the table, which also keeps the index within bounds.
QString shutter_mode_name(int mode) {
    if (mode < 0 || mode >= shutter_mode_count) return QString();
    return QLatin1String(shutter_mode_names[mode]);
}

// Returns 0 on success and 1 on failure, and writes error_text only on failure. A syntax error
// leaves the record untouched. A malformed value is found midway, so the fields read before it
// already hold their new values; a caller that needs all or nothing should pass a copy.
int parse_camera_params_text(const QString& text, CameraParams& record, QString& error_text) {
    QMap<QString, QString> pairs;
    const KeyValueParseResult syntax = parse_key_value_list(text, pairs, true, false);
    if (!syntax.ok) {
        error_text = key_value_syntax_error_text(text, syntax.error_pos);
        return 1;
    }
    // The order of these calls, not the order in the text, decides which of several bad values is
    // reported. Keys that no call asks for are ignored.
    ParamTextReader r(pairs);
    r.read_unsigned("analog_gain", record.analog_gain);
    r.read_unsigned("black_offset", record.black_offset);
    r.read_unsigned("dual_slope_us", record.dual_slope_us);
    r.read_unsigned("frame_count", record.frame_count);
    r.read_unsigned("single_slope_us", record.single_slope_us);
    r.read_unsigned("smoother_shift1", record.smoother_shift1);
    r.read_unsigned("smoother_shift2", record.smoother_shift2);
    r.read_unsigned("triple_slope_us", record.triple_slope_us);
    r.read_unsigned("dif_min_bottom", record.dif_min_bottom);
    r.read_unsigned("dif_min_top", record.dif_min_top);
    // Both names feed one field. With upscaling 2 and unbinning 4 the result is 4, yet a malformed
    // upscaling still fails the whole parse.
    r.read_unsigned("upscaling", record.unbinning);
    r.read_unsigned("unbinning", record.unbinning); // after "upscaling": wins when both are given
    r.read_double("digital_gain", record.digital_gain);
    r.read_double("z_scale_factor", record.z_scale_factor);
    r.read_signed("black_cal_offset", record.black_cal_offset);
    r.read_shutter_mode("shutter_mode", record.shutter_mode);
    r.read_mask("smoother_pixel_mask1", record.smoother_pixel_mask1);
    r.read_mask("smoother_pixel_mask2", record.smoother_pixel_mask2);
    r.read_white_pixel_min("white_pixel_min", record.white_pixel_min);
    r.read_string("blob_algo_name", record.blob_algo_name);
    if (r.failed()) {
        error_text = QStringLiteral("malformed value for ") + r.bad_key();
        return 1;
    }
    return 0;
}

// Rows are separated by '|' and the mask is stored row by row. Any character other than '1' and
// '|', blanks included, takes up a column and leaves 0. "010|1" sets index 1 (row 0, column 1) and
// index 8 (row 1, column 0). Short rows and missing rows stay 0; what lies beyond 8 by 8 is
// dropped.
void parse_pixel_mask_text(const QString& text, PixelMask& mask) {
    mask.fill(0);
    int row = 0;
    int column = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('|')) {
            ++row;
            column = 0;
            continue;
        }
        if (row < 8 && column < 8 && c == QLatin1Char('1')) mask[static_cast<size_t>(row * 8 + column)] = 1;
        if (column < 8) ++column; // stays put past the edge, so no overflow on long rows
    }
}

// Inverse of parse_pixel_mask_text for masks of 0 and 1; any other nonzero byte is written as '1'
// and so reads back as 1.
QString pixel_mask_text(const PixelMask& mask) {
    QString text;
    // Eight rows of eight digits, each closed by a '|': 8 * 9 = 72 characters.
    text.reserve(72);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            text += mask[static_cast<size_t>(row * 8 + column)] ? QLatin1Char('1') : QLatin1Char('0');
        text += QLatin1Char('|');
    }
    return text;
}

void set_identity_smoother_mask(PixelMask& mask) {
    mask.fill(0);
    // Row 2, column 2, counted from 0, is index 18; in text form the third row reads "00100000".
    mask[2 * 8 + 2] = 1;
}

// Throws a plain int, -1, when the shutter mode is out of range, so callers must catch int rather
// than std::exception. The other fields are passed on unchecked.
zk_CmosSmootherParameters to_cmos_smoother_parameters(const CameraParams& p) {
    if (p.shutter_mode < 0 || p.shutter_mode >= shutter_mode_count) throw -1;
    zk_CmosSmootherParameters c;
    // Clears padding and any member not assigned below, so that no indeterminate bytes reach the
    // library.
    std::memset(&c, 0, sizeof c);
    c.shutter_mode = p.shutter_mode;
    // Unsigned fields above 2147483647 turn negative in the signed structure; the cast in
    // copy_from_cmos_smoother_parameters turns them back into the same number.
    c.single_slope_us = static_cast<std::int32_t>(p.single_slope_us);
    c.dual_slope_us = static_cast<std::int32_t>(p.dual_slope_us);
    c.triple_slope_us = static_cast<std::int32_t>(p.triple_slope_us);
    c.frame_count = static_cast<std::int32_t>(p.frame_count);
    c.analog_gain = static_cast<std::int32_t>(p.analog_gain);
    c.digital_gain = p.digital_gain;
    c.black_offset = static_cast<std::int32_t>(p.black_offset);
    c.black_cal_offset = p.black_cal_offset;
    c.smoother_shift = static_cast<std::int32_t>(p.smoother_shift1);
    // Both sides must remain 64 single bytes in the same row order, because the copy does no
    // conversion.
    std::memcpy(c.smoother_pixel_mask, p.smoother_pixel_mask1.data(), 64);
    c.smoother_shift2 = static_cast<std::int32_t>(p.smoother_shift2);
    std::memcpy(c.smoother_pixel_mask2, p.smoother_pixel_mask2.data(), 64);
    c.white_pixel_min = p.white_pixel_min;
    return c;
}

// Carries the remaining numeric fields, those the smoother structure has no place for. Unlike
// to_cmos_smoother_parameters it checks nothing and does not throw.
zk_BlobParameters to_blob_parameters(const CameraParams& p) {
    zk_BlobParameters b;
    std::memset(&b, 0, sizeof b);
    b.unbinning = static_cast<std::int32_t>(p.unbinning);
    b.blob_dif_min_top = static_cast<std::int32_t>(p.dif_min_top);
    b.blob_dif_min_bottom = static_cast<std::int32_t>(p.dif_min_bottom);
    b.z_scale_factor = p.z_scale_factor;
    return b;
}

// Overwrites only the fields assigned here. shutter_mode, valid and the blob fields of p keep
// their values, so p should be a filled record and not a fresh one.
void copy_from_cmos_smoother_parameters(const zk_CmosSmootherParameters& c, CameraParams& p) {
    p.single_slope_us = static_cast<std::uint32_t>(c.single_slope_us);
    p.dual_slope_us = static_cast<std::uint32_t>(c.dual_slope_us);
    p.triple_slope_us = static_cast<std::uint32_t>(c.triple_slope_us);
    p.frame_count = static_cast<std::uint32_t>(c.frame_count);
    p.analog_gain = static_cast<std::uint32_t>(c.analog_gain);
    p.digital_gain = c.digital_gain;
    p.black_offset = static_cast<std::uint32_t>(c.black_offset);
    p.black_cal_offset = c.black_cal_offset;
    p.smoother_shift1 = static_cast<std::uint32_t>(c.smoother_shift);
    std::memcpy(p.smoother_pixel_mask1.data(), c.smoother_pixel_mask, 64);
    p.smoother_shift2 = static_cast<std::uint32_t>(c.smoother_shift2);
    std::memcpy(p.smoother_pixel_mask2.data(), c.smoother_pixel_mask2, 64);
    p.white_pixel_min = c.white_pixel_min;
}

// Counterpart of to_blob_parameters for the other four fields. Together with the function above it
// can refresh one record from both structures, in either order, since they share no field.
void copy_from_blob_parameters(const zk_BlobParameters& b, CameraParams& p) {
    p.unbinning = static_cast<std::uint32_t>(b.unbinning);
    p.dif_min_top = static_cast<std::uint32_t>(b.blob_dif_min_top);
    p.dif_min_bottom = static_cast<std::uint32_t>(b.blob_dif_min_bottom);
    p.z_scale_factor = b.z_scale_factor;
}
