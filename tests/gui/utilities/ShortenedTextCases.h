#pragma once
// Random one-line texts for the shortening rule, and the oracle that judges
// a shortened text by what the rule promises, not by how it is made: it
// fits, it is the text itself when that fits, every part that went is a
// run of whole words (or whole path components) shown as one ellipsis, and
// a file name stays whenever the message with the shortest path form fits.
// Used by the test (a fixed seed, a short run) and by the long run in
// benchmarks/.

#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace shortened_text_cases {

const QChar ellipsis(0x2026);

struct Case {
    QString text;
    QString path; // empty: no path in the text
    int room = 0;
};

// A width of its own, independent of fonts: wide letters, narrow digits and
// punctuation, so that the rule is not judged on one font only.
inline int synthetic_width(const QString& text) {
    int w = 0;
    for (const QChar c : text) w += c.isUpper() ? 11 : c.isLetter() ? 7 : c.isDigit() ? 6 : 3;
    return w;
}

inline std::string describe(const Case& c) {
    return "text \"" + c.text.toStdString() + "\", path \"" + c.path.toStdString() + "\", room " +
           std::to_string(c.room);
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {}

    Case next(const std::function<int(const QString&)>& width) {
        Case c;
        c.path = pick(4) == 0 ? QString() : path();
        c.text = message(c.path);
        const int whole = width(c.text);
        c.room = int(pick(uint32_t(whole + 60)));
        if (pick(8) == 0) c.room = whole; // exactly fits
        return c;
    }

private:
    uint32_t pick(uint32_t n) { return n == 0 ? 0 : uint32_t(random_() % n); }

    QString word() {
        static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        QString w;
        const int n = 1 + int(pick(11));
        for (int i = 0; i < n; ++i) w += letters[int(pick(uint32_t(letters.size())))];
        return w;
    }

    QString number() {
        switch (pick(3)) {
        case 0: return QString::number(pick(10));
        case 1: return QString::number(pick(100000));
        default: { // written in groups of three, as the panels write sizes
            QString n = QString::number(1 + pick(999));
            for (uint32_t g = 1 + pick(3); g > 0; --g) n += QStringLiteral(" %1").arg(pick(1000), 3, 10, QChar('0'));
            return n;
        }
        }
    }

    QString component() {
        QString c;
        switch (pick(5)) {
        case 0: c = number(); break;
        case 1: c = word() + QStringLiteral("-") + number(); break;
        case 2: c = word() + QStringLiteral(" ") + word(); break;
        default: c = word(); break;
        }
        c.remove(QLatin1Char('/'));
        return c.isEmpty() ? QStringLiteral("x") : c;
    }

    QString path() {
        QStringList parts;
        const int n = 1 + int(pick(9));
        for (int i = 0; i < n; ++i) parts << component();
        if (pick(5) == 0) { // a long file name of many words
            QStringList name;
            for (int i = 0, words = 3 + int(pick(20)); i < words; ++i) name << (pick(3) == 0 ? number() : word());
            parts.last() = name.join(pick(2) == 0 ? QStringLiteral("_") : QStringLiteral("-"));
        }
        parts.last() += pick(2) == 0 ? QStringLiteral(".tif") : QStringLiteral(".tiff");
        QString p = parts.join(QLatin1Char('/'));
        if (pick(3) != 0) p.prepend(QLatin1Char('/'));
        return p;
    }

    QString message(const QString& p) {
        const QString n = QString::number(pick(40000));
        const QString m = QString::number(pick(40000));
        if (!p.isEmpty()) {
            switch (pick(5)) {
            case 0: return QStringLiteral("Done: %1 pages written to %2").arg(n, p);
            case 1:
                return QStringLiteral(
                           "TIFF export to %1 failed: Unable to open TIFF file for writing: %1: "
                           "Permission denied")
                    .arg(p);
            case 2: return QStringLiteral("TIFF export to %1 cancelled after %2 of %3 pages.").arg(p, n, m);
            default: break;
            }
        } else if (pick(3) == 0) {
            return QStringLiteral("%1 of %2 pages written").arg(n, m);
        }
        QStringList tokens;
        const int count = 1 + int(pick(12));
        const int path_at = p.isEmpty() ? -1 : int(pick(uint32_t(count)));
        for (int i = 0; i < count; ++i) {
            if (i == path_at) {
                tokens << p;
                continue;
            }
            QString t = pick(3) == 0 ? number() : word();
            if (pick(4) == 0) t += QStringLiteral(":");
            if (pick(6) == 0) t += QStringLiteral(".");
            tokens << t;
        }
        if (!p.isEmpty() && pick(3) == 0) tokens << QStringLiteral("(") + p + QStringLiteral(")");
        return tokens.join(QLatin1Char(' '));
    }

    std::mt19937 random_;
};

// Between two characters a cut is whole when they do not both belong to one
// word or number: letters and digits hold together, and so do digit groups
// split by single blanks ("7 372 800"). A path's own ends are whole cuts.
inline bool inside_word(const QString& text, int at, const QString& path = QString()) {
    if (at <= 0 || at >= text.size()) return false;
    if (!path.isEmpty() && (text.midRef(at).startsWith(path) || text.leftRef(at).endsWith(path))) return false;
    const QChar before = text[at - 1], after = text[at];
    if (before.isLetterOrNumber() && after.isLetterOrNumber()) return true;
    const auto digit = [&](int i) { return i >= 0 && i < text.size() && text[i].isDigit(); };
    if (after == QLatin1Char(' ') && digit(at - 1) && digit(at + 1)) return true;
    if (before == QLatin1Char(' ') && digit(at - 2) && digit(at)) return true;
    return false;
}

// Whether the pieces between the ellipses can be found in the text, in
// order, from its start to its end, each gap a non-empty run cut at whole
// words.
inline bool aligns(const QString& text, const QString& path, const QStringList& pieces, int piece, int from) {
    const QString& p = pieces[piece];
    const bool last = piece == pieces.size() - 1;
    for (int at = from; at <= text.size() - p.size(); ++at) {
        if (piece == 0 && at != 0) return false;
        if (!text.midRef(at, p.size()).startsWith(p)) continue;
        if (piece > 0 && (at == from || inside_word(text, at, path))) continue; // gap empty or cut inside a word
        const int end = at + p.size();
        if (last) {
            if (end == text.size()) return true;
            continue;
        }
        if (inside_word(text, end, path)) continue;
        if (aligns(text, path, pieces, piece + 1, end)) return true;
    }
    return false;
}

// Empty when the shown text keeps the rule; otherwise what it breaks.
inline std::string judge(const Case& c, const QString& shown, const std::function<int(const QString&)>& width) {
    if (width(shown) > c.room) return "wider than its room: \"" + shown.toStdString() + "\"";
    if (width(c.text) <= c.room) {
        if (shown != c.text) return "shortened though the text fits: \"" + shown.toStdString() + "\"";
        return {};
    }
    if (shown.isEmpty()) {
        if (width(QString(ellipsis)) <= c.room) return "empty though an ellipsis fits";
        return {};
    }
    if (!aligns(c.text, c.path, shown.split(ellipsis), 0, 0))
        return "a word or a number is cut, or text was added: \"" + shown.toStdString() + "\"";
    // The file's name is what the user looks for: it stays while the
    // message fits with the shortest form of the path.
    const int cut = c.path.lastIndexOf(QLatin1Char('/'));
    if (cut >= 0) {
        const QString name = c.path.mid(cut + 1);
        QString shortest = c.text;
        shortest.replace(c.path, QString(ellipsis) + QStringLiteral("/") + name);
        if (width(shortest) <= c.room) {
            const QStringList message = c.text.split(c.path);
            if (shown.count(name) < c.text.count(c.path) || !shown.startsWith(message.first()) ||
                !shown.endsWith(message.last()))
                return "the file name or the message went though both fit: \"" + shown.toStdString() + "\"";
            for (const QString& part : message)
                if (!shown.contains(part))
                    return "a message part went though it fits: \"" + shown.toStdString() + "\"";
        }
    }
    return {};
}

} // namespace shortened_text_cases
