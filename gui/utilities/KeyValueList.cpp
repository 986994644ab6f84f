/*
 * Reads key=value pairs with a scanner that is fed one character at a time. feed collects a key,
 * then a value, and writes the pair to the caller's map as soon as the value ends; finish handles
 * a value that the end of the text closes. Pairs stored before a syntax error stay in the map.
 */
#include "utilities/KeyValueList.h"

namespace {

enum class ScanState { idle, key, after_key, after_equals, value };

class KeyValueScanner {
public:
    KeyValueScanner(QMap<QString, QString>& map, bool lower_case_keys, bool keep_quotes)
        : map_(map), lower_case_keys_(lower_case_keys), keep_quotes_(keep_quotes) {}

    // false on a syntax error at this character
    bool feed(QChar c) {
        // Inside quotes, blanks, ";", "=" and line ends belong to the value. The closing quote
        // stores the pair at once, so a="" gives an empty value and a="x"b=2 gives two pairs.
        if (in_quotes_) {
            if (c == QLatin1Char('"')) {
                if (keep_quotes_) value_ += c;
                store_pair();
            } else {
                value_ += c;
            }
            return true;
        }
        const char16_t u = c.unicode();
        switch (u) {
        case u' ':
        case u'\t':
        case u'\n':
            if (state_ == ScanState::key)
                end_key();
            else if (state_ == ScanState::value)
                store_pair();
            return true;
        // A carriage return is skipped without ending a word; in a CR LF pair the line feed does
        // that.
        case u'\r': return true;
        case u'"':
            if (state_ != ScanState::after_equals) return false;
            state_ = ScanState::value;
            in_quotes_ = true;
            if (keep_quotes_) value_ += c;
            return true;
        case u';':
            // The text a=1; stores its pair and passes, as does a stray ";" between pairs, but a;
            // and a=; are errors because the state is not idle.
            if (state_ == ScanState::value) store_pair();
            return state_ == ScanState::idle;
        case u'=':
            // In a=b=c the second "=" arrives while a value is being read and fails; such a value
            // needs quotes.
            if (state_ == ScanState::key) end_key();
            if (state_ != ScanState::after_key) return false;
            state_ = ScanState::after_equals;
            return true;
        default:
            switch (state_) {
            case ScanState::idle:
            case ScanState::key:
                key_ += c;
                state_ = ScanState::key;
                return true;
            case ScanState::after_equals:
            case ScanState::value:
                value_ += c;
                state_ = ScanState::value;
                return true;
            case ScanState::after_key: return false; // a second word before "="
            }
        }
        return false;
    }

    void finish() {
        if (state_ == ScanState::value) store_pair();
    }

private:
    void end_key() {
        // Keys that differ only in case become one here, so the later pair replaces the earlier.
        // Values keep their case.
        if (lower_case_keys_) key_ = key_.toLower();
        state_ = ScanState::after_key;
    }

    void store_pair() {
        map_.insert(key_, value_);
        key_.clear();
        value_.clear();
        in_quotes_ = false;
        state_ = ScanState::idle;
    }

    QMap<QString, QString>& map_;
    const bool lower_case_keys_;
    const bool keep_quotes_;
    ScanState state_ = ScanState::idle;
    bool in_quotes_ = false;
    QString key_;
    QString value_;
};

} // namespace

KeyValueParseResult parse_key_value_list(const QString& text, QMap<QString, QString>& map, bool lower_case_keys,
                                         bool keep_quotes) {
    KeyValueScanner scanner(map, lower_case_keys, keep_quotes);
    for (int i = 0; i < text.size(); ++i) {
        if (!scanner.feed(text.at(i))) return KeyValueParseResult{false, i};
    }
    scanner.finish();
    return KeyValueParseResult{};
}

QString key_value_syntax_error_text(const QString& text, int error_pos) {
    const QString before = text.left(error_pos);
    const int line = 1 + before.count(QLatin1Char('\n'));
    // For a=1, a line feed and then b c, the error is at index 6 and the last line feed at 3,
    // which gives column 3. On the first line lastIndexOf returns -1, so the column is error_pos +
    // 1.
    const int column = error_pos - before.lastIndexOf(QLatin1Char('\n'));
    return QStringLiteral("general syntax error in line %1, pos %2").arg(line).arg(column);
}
