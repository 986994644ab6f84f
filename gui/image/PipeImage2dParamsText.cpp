// The image parameter text of create_xy_image: key=value pairs, each key
// with its default when absent.

#include "image/PipeImage2d.h"

#include "utilities/KeyValueList.h"

#include <QMap>

namespace {

// Reads typed fields out of the parsed map and remembers the key whose text failed. It holds the
// map by reference, so the map has to outlive it.
class ImageParamsReader {
public:
    explicit ImageParamsReader(const QMap<QString, QString>& map) : map_(map) {}

    // Converts the key's text with `convert` (text, ok) unless absent; false
    // for a text that does not convert.
    template <class T, class Convert>
    bool read(const char* key, T& field, Convert convert) {
        const auto it = map_.find(QLatin1String(key));
        // An absent key counts as success and leaves the field at its default.
        if (it == map_.end()) return true;
        bool ok = false;
        const auto value = convert(*it, &ok);
        if (!ok) {
            failed_key_ = QLatin1String(key);
            return false;
        }
        // Reached only after a good conversion, so a bad text does not touch the field.
        field = T(value);
        return true;
    }

    const QString& failed_key() const { return failed_key_; }

private:
    const QMap<QString, QString>& map_;
    QString failed_key_;
};

int bitsize_code(const QString& text) {
    // Upper-casing makes the names case-insensitive; an unknown name gives 2, the same as the
    // record's default, and no error.
    const QString name = text.toUpper();
    if (name == QLatin1String("BS8")) return 0;
    if (name == QLatin1String("BS16")) return 1;
    if (name == QLatin1String("BS32")) return 2;
    if (name == QLatin1String("BS64")) return 3;
    if (name == QLatin1String("F32")) return 4;
    if (name == QLatin1String("F64")) return 5;
    return 2;
}

} // namespace

int parse_image_params(const QString& text, PipeImage2dParamsPOD& params, QString& error_text) {
    QMap<QString, QString> map;
    const KeyValueParseResult syntax = parse_key_value_list(text, map, true, false);
    if (!syntax.ok) {
        error_text = key_value_syntax_error_text(text, syntax.error_pos);
        return 1;
    }
    PipeImage2dParamsPOD parsed; // the defaults
    ImageParamsReader reader(map);
    // Each converter matches its field's width, so a number out of range fails instead of
    // wrapping: xsize=70000 is refused, where a cast would store 4464.
    const auto i16 = [](const QString& s, bool* ok) { return s.toShort(ok, 10); };
    const auto u16 = [](const QString& s, bool* ok) { return s.toUShort(ok, 10); };
    const auto i64 = [](const QString& s, bool* ok) { return s.toLongLong(ok, 10); };
    const auto u32 = [](const QString& s, bool* ok) { return s.toUInt(ok, 10); };
    const auto i32 = [](const QString& s, bool* ok) { return s.toInt(ok, 10); };
    const auto tsize = [](const QString& s, bool* ok) {
        // -1 is the text form of the whole time range, which the record holds as all ones.
        if (s == QLatin1String("-1")) {
            *ok = true;
            return ~qulonglong(0);
        }
        return s.toULongLong(ok, 10);
    };
    // The chain stops at the first key that fails, and the error text names that key. Keys are
    // checked in the order written here, not in the order of the text.
    const bool ok = reader.read("xoffset", parsed.xoffset, i16) && reader.read("xsize", parsed.xsize, u16) &&
                    reader.read("yoffset", parsed.yoffset, i16) && reader.read("ysize", parsed.ysize, u16) &&
                    reader.read("toffset", parsed.toffset, i64) && reader.read("tsize", parsed.tsize, tsize) &&
                    reader.read("xbinning", parsed.xbinning, u32) && reader.read("ybinning", parsed.ybinning, u32) &&
                    reader.read("tbinning", parsed.tbinning, u32) &&
                    reader.read("datasource", parsed.datasource, i32) &&
                    reader.read("colorspace", parsed.colorspace, i32);
    if (!ok) {
        error_text = QStringLiteral("malformed value for ") + reader.failed_key();
        return -1;
    }
    const auto bitsize = map.find(QStringLiteral("bitsize"));
    if (bitsize != map.end()) parsed.bitsize = bitsize_code(*bitsize);
    // Assigned last, so a failed parse leaves the caller's record unchanged.
    params = parsed;
    return 0;
}
