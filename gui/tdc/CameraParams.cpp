/*
 * Moves a camera parameter record between its forms: the key and value text, the settings store,
 * the library's two records and a bit mask of differences. Tables of member pointers drive the
 * store and the library copies, so one table entry serves both directions. The text form has its
 * own reader, which keeps the first bad key and ignores what follows. Shutter mode stands apart:
 * it is a number in the record, a name in the text, and is range checked before it goes to the
 * library.
 */
#include "tdc/CameraParams.h"

#include "utilities/KeyValueList.h"

#include <QSettings>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <variant>

namespace {

// The index is the mode number held in CameraParams::shutter_mode. Both the text reader and
// shutter_mode_name rely on this order, so moving an entry changes the meaning of stored numbers.
const char* const shutter_mode_names[shutter_mode_count] = {
    "FULLY_EXTERNAL",
    "IMMEDIATE_START_INTERNAL_TIMER",
    "IMMEDIATE_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
    "EXTERNAL_START_INTERNAL_TIMER",
    "EXTERNAL_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
    "IMMEDIATE_START_EXTERNAL_FINISH",
};

// NaN on either side counts as a difference, even against another NaN, so change_mask reports such
// a field as changed on each comparison.
bool differs(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }

// Turns the values of a parsed parameter text into fields, one key at a
// time, stopping at the first value that does not convert.
class ParamTextReader {
public:
    // Keeps a reference, so the map must outlive the reader.
    explicit ParamTextReader(const QMap<QString, QString>& pairs) : pairs_(pairs) {}

    // The bad key doubles as the failure flag, so keys passed to the readers must not be empty.
    bool failed() const { return !bad_key_.isEmpty(); }
    const QString& bad_key() const { return bad_key_; }

    // A missing key leaves the field as it was, and so does a value that fails; the other readers
    // treat a missing key the same way. For example "4294967295" is taken, while "4294967296" no
    // longer fits and fails.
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

    // Looks the name up without regard to case and stores its index:
    // "external_start_internal_timer" gives 3. The number itself is not accepted, so the text "3"
    // fails.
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

    // Never fails on a value that is present: the mask parser takes any text, and characters other
    // than "1" and "|" leave their cell 0.
    void read_mask(const char* key, PixelMask& field) {
        if (const QString* value = find(key)) parse_pixel_mask_text(*value, field);
    }

    // Reads through a 32-bit variable so that read_unsigned can do the conversion, then keeps the
    // low 8 bits: 255 stays 255, 256 becomes 0 and 300 becomes 44. The start value is the current
    // field, so a missing key writes the same number back.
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
        // This also keeps the first bad key, since a later reader gets null and never reaches
        // fail().
        if (failed()) return nullptr;
        const auto it = pairs_.constFind(QLatin1String(key));
        return it == pairs_.constEnd() ? nullptr : &it.value();
    }

    void fail(const char* key) { bad_key_ = QLatin1String(key); }

    const QMap<QString, QString>& pairs_;
    QString bad_key_;
};

// A field of the record, by the type it is stored as.
using StoredField =
    std::variant<std::uint32_t CameraParams::*, std::int32_t CameraParams::*, double CameraParams::*,
                 std::uint8_t CameraParams::*, std::string CameraParams::*, PixelMask CameraParams::*>;

// One entry of the settings table. The key may differ from the field's name, as "dual_slope" does
// for dual_slope_us, and from the key in the parameter text. Renaming a key here makes values
// already stored under the old one unreachable.
struct StoredKey {
    const char* key;
    StoredField field;
};

// Every field the settings store keeps, under its key; load and save both
// walk this list.
const StoredKey stored_keys[] = {
    {"unbinning", &CameraParams::unbinning},
    {"analog_gain", &CameraParams::analog_gain},
    {"dif_min_top", &CameraParams::dif_min_top},
    {"frame_count", &CameraParams::frame_count},
    {"black_offset", &CameraParams::black_offset},
    {"digital_gain", &CameraParams::digital_gain},
    {"shutter_mode", &CameraParams::shutter_mode},
    {"dual_slope", &CameraParams::dual_slope_us},
    {"blob_algo_name", &CameraParams::blob_algo_name},
    {"dif_min_bottom", &CameraParams::dif_min_bottom},
    {"z_scale_factor", &CameraParams::z_scale_factor},
    {"single_slope", &CameraParams::single_slope_us},
    {"smoother_shift1", &CameraParams::smoother_shift1},
    {"smoother_shift2", &CameraParams::smoother_shift2},
    {"triple_slope", &CameraParams::triple_slope_us},
    {"white_pixel_min", &CameraParams::white_pixel_min},
    {"black_cal_offset", &CameraParams::black_cal_offset},
    {"smoother_pixel_mask1", &CameraParams::smoother_pixel_mask1},
    {"smoother_pixel_mask2", &CameraParams::smoother_pixel_mask2},
};

// One overload for each type in StoredField, chosen by the type of the member pointer when save
// visits an entry. A new field type needs both a stored_value and a take_stored overload.
QVariant stored_value(std::uint32_t field) { return uint(field); }
QVariant stored_value(std::int32_t field) { return int(field); }
QVariant stored_value(double field) { return field; }
// Widened to int for the store; the matching take_stored masks it back to 8 bits.
QVariant stored_value(std::uint8_t field) { return int(field); }
QVariant stored_value(const std::string& field) { return QString::fromStdString(field); }
QVariant stored_value(const PixelMask& field) { return pixel_mask_text(field); }

// The reverse direction. A missing or unconvertible value arrives here as 0, and as an empty text
// in the string overload, so the old field value is replaced rather than kept.
void take_stored(const QVariant& value, std::uint32_t& field) { field = value.toUInt(); }
void take_stored(const QVariant& value, std::int32_t& field) { field = value.toInt(); }
void take_stored(const QVariant& value, double& field) { field = value.toDouble(); }
void take_stored(const QVariant& value, std::uint8_t& field) {
    field = static_cast<std::uint8_t>(value.toInt() & 0xFF);
}
void take_stored(const QVariant& value, std::string& field) { field = value.toString().toStdString(); }
// An empty text clears the whole mask.
void take_stored(const QVariant& value, PixelMask& field) { parse_pixel_mask_text(value.toString(), field); }

// The library's records keep our unsigned numbers in signed fields and a
// mask as 8 rows of 8.
using LibraryMask = std::uint8_t[8][8];
// The memcpy calls below copy the size of one side into or out of the other, so the two must
// match.
static_assert(sizeof(LibraryMask) == sizeof(PixelMask), "a mask has 64 cells on both sides");

// Plain numbers are cast. For masks the two non-template overloads below match equally well and
// are therefore preferred, which matters because an array cannot be the target of a cast.
template <class From, class To>
void convert(const From& from, To& to) {
    to = static_cast<To>(from);
}
// Both sides lie row after row, so flat cell 18 lands in row 2, column 2.
void convert(const PixelMask& from, LibraryMask& to) { std::memcpy(to, from.data(), sizeof to); }
void convert(const LibraryMask& from, PixelMask& to) { std::memcpy(to.data(), from, sizeof from); }

// Our field and the library's, pair by pair; each table drives both
// directions. The shutter mode is not among them: it is checked on the way
// out, and the reader checks and takes it itself on the way in.
constexpr auto cmos_fields =
    std::make_tuple(std::pair{&CameraParams::single_slope_us, &zk_CmosSmootherParameters::single_slope_us},
                    std::pair{&CameraParams::dual_slope_us, &zk_CmosSmootherParameters::dual_slope_us},
                    std::pair{&CameraParams::triple_slope_us, &zk_CmosSmootherParameters::triple_slope_us},
                    std::pair{&CameraParams::frame_count, &zk_CmosSmootherParameters::frame_count},
                    std::pair{&CameraParams::analog_gain, &zk_CmosSmootherParameters::analog_gain},
                    std::pair{&CameraParams::digital_gain, &zk_CmosSmootherParameters::digital_gain},
                    std::pair{&CameraParams::black_offset, &zk_CmosSmootherParameters::black_offset},
                    std::pair{&CameraParams::black_cal_offset, &zk_CmosSmootherParameters::black_cal_offset},
                    std::pair{&CameraParams::smoother_shift1, &zk_CmosSmootherParameters::smoother_shift},
                    std::pair{&CameraParams::smoother_pixel_mask1, &zk_CmosSmootherParameters::smoother_pixel_mask},
                    std::pair{&CameraParams::smoother_shift2, &zk_CmosSmootherParameters::smoother_shift2},
                    std::pair{&CameraParams::smoother_pixel_mask2, &zk_CmosSmootherParameters::smoother_pixel_mask2},
                    std::pair{&CameraParams::white_pixel_min, &zk_CmosSmootherParameters::white_pixel_min});

// Kept apart from the table above because the library takes these fields in a second record. A
// pair added to either table is copied both ways without further code.
constexpr auto blob_fields =
    std::make_tuple(std::pair{&CameraParams::unbinning, &zk_BlobParameters::unbinning},
                    std::pair{&CameraParams::dif_min_top, &zk_BlobParameters::blob_dif_min_top},
                    std::pair{&CameraParams::dif_min_bottom, &zk_BlobParameters::blob_dif_min_bottom},
                    std::pair{&CameraParams::z_scale_factor, &zk_BlobParameters::z_scale_factor});

// std::apply unpacks the table into single pairs, and the comma fold converts them one by one in
// table order. Each pair's first is applied to our record and its second to the library's; the
// types of the two fields pick the convert overload.
template <class Record, class Fields>
void copy_to_record(const CameraParams& ours, Record& theirs, const Fields& fields) {
    std::apply([&](const auto&... field) { (convert(ours.*field.first, theirs.*field.second), ...); }, fields);
}

// The same walk with source and target swapped. Fields of our record that the table does not name
// keep their values.
template <class Record, class Fields>
void copy_from_record(const Record& theirs, CameraParams& ours, const Fields& fields) {
    std::apply([&](const auto&... field) { (convert(theirs.*field.second, ours.*field.first), ...); }, fields);
}

} // namespace

// Returns the numbers and masks to their empty state, which is_storable refuses because
// frame_count and single_slope_us are 0. The algorithm name is left as it is.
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
    // 1 rather than 0, since is_storable requires at least 1.
    unbinning = 1;
    dif_min_top = 0;
    dif_min_bottom = 0;
    z_scale_factor = 0.0;
}

// Tells whether the record is complete enough to keep. save does not consult it, so the check
// belongs before that call.
bool CameraParams::is_storable() const {
    return shutter_mode >= 0 && shutter_mode < shutter_mode_count && frame_count != 0 && single_slope_us != 0 &&
           !blob_algo_name.empty() && unbinning >= 1;
}

void CameraParams::load(QSettings& store, const QString& prefix) {
    // This key stands for the whole record: without it nothing was saved under the prefix, and the
    // fields and the valid flag stay untouched. With it, the other keys are read whether or not
    // they are present.
    if (!store.contains(prefix + QLatin1String("unbinning"))) return;
    for (const StoredKey& stored : stored_keys) {
        const QVariant value = store.value(prefix + QLatin1String(stored.key));
        // The generic lambda is instantiated once per member pointer type, so the right
        // take_stored overload is chosen at compile time.
        std::visit([&](auto field) { take_stored(value, this->*field); }, stored.field);
    }
    valid = true;
}

// The valid flag is not written; load sets it when it finds a record.
void CameraParams::save(QSettings& store, const QString& prefix) const {
    for (const StoredKey& stored : stored_keys) {
        std::visit(
            [&](auto field) { store.setValue(prefix + QLatin1String(stored.key), stored_value(this->*field)); },
            stored.field);
    }
}

// Sets one bit per differing field, so equal records without NaN give 0, and a change in just
// frame_count and analog_gain gives change_frame_count | change_analog_gain. The valid flag is not
// compared. A new field needs its own line here, because this list is separate from the tables
// above.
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
    // Doubles go through differs() so that NaN is handled in one place.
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

// An out-of-range mode gives an empty string instead of reading past the table.
QString shutter_mode_name(int mode) {
    if (mode < 0 || mode >= shutter_mode_count) return QString();
    return QLatin1String(shutter_mode_names[mode]);
}

// Returns 0 on success and 1 with error_text set on failure. Keys missing from the text keep the
// record's present values, so a short text works as a partial update, and unknown keys are ignored
// here. A syntax error leaves the record untouched; after a bad value, the fields read before it
// already hold their new values. A caller that needs all or nothing should pass a copy.
int parse_camera_params_text(const QString& text, CameraParams& record, QString& error_text) {
    QMap<QString, QString> pairs;
    const KeyValueParseResult syntax = parse_key_value_list(text, pairs, true, false);
    if (!syntax.ok) {
        error_text = key_value_syntax_error_text(text, syntax.error_pos);
        return 1;
    }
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
    // One check is enough for all the reads above, because the reader stays failed after the first
    // bad value. A text with "frame_count" set to "abc" ends as "malformed value for frame_count".
    if (r.failed()) {
        error_text = QStringLiteral("malformed value for ") + r.bad_key();
        return 1;
    }
    return 0;
}

// Rows are separated by "|" and cells count from the left. In "|01" the bar moves to row 1, the
// "0" to column 1, and the "1" sets cell 1 * 8 + 1 = 9. Short or missing rows stay 0, and cells
// beyond 8 rows or 8 columns are ignored. Characters other than "1" and "|", spaces included, take
// up a column as a 0 would.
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

// Writes the form that parse_pixel_mask_text reads. The last row also ends in "|", which moves the
// parser to row 8, where nothing more is set. A nonzero cell is written as "1", so a cell of 5
// comes back as 1.
QString pixel_mask_text(const PixelMask& mask) {
    QString text;
    // 8 rows of 8 cells and a bar: 8 * 9 = 72 characters.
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
    // Cell 18, the third cell of the third row: "00000000|00000000|00100000|" and five rows of
    // zeros in text form.
    mask[2 * 8 + 2] = 1;
}

zk_CmosSmootherParameters to_cmos_smoother_parameters(const CameraParams& p) {
    // Throws a plain int, so a handler for std::exception does not catch it; callers need catch
    // (int).
    if (p.shutter_mode < 0 || p.shutter_mode >= shutter_mode_count) throw -1;
    zk_CmosSmootherParameters c;
    // Fields of the library record that the table does not name are handed over as 0.
    std::memset(&c, 0, sizeof c);
    c.shutter_mode = p.shutter_mode;
    copy_to_record(p, c, cmos_fields);
    return c;
}

// No range is checked here, unlike the conversion above, and nothing is thrown.
zk_BlobParameters to_blob_parameters(const CameraParams& p) {
    zk_BlobParameters b;
    std::memset(&b, 0, sizeof b);
    copy_to_record(p, b, blob_fields);
    return b;
}

// Leaves p.shutter_mode alone, as well as the blob fields and the valid flag, so the caller has to
// set the mode from c itself after checking its range.
void copy_from_cmos_smoother_parameters(const zk_CmosSmootherParameters& c, CameraParams& p) {
    copy_from_record(c, p, cmos_fields);
}

// Touches just the four fields in the blob table, so it can be combined with the copy above in
// either order.
void copy_from_blob_parameters(const zk_BlobParameters& b, CameraParams& p) { copy_from_record(b, p, blob_fields); }
