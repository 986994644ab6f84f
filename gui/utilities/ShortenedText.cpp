#include "utilities/ShortenedText.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace {

const QChar ellipsis(0x2026);

// The text cut at the occurrences of the path: message parts with the path
// between each two.
struct PathSplit {
    QStringList message;

    QString with_path(const QString& form) const { return message.join(form); }
};

// Runs of a file name that hold together: letters and digits (a number in
// groups, "407 986", with its blanks), and the marks between them.
QStringList name_runs(const QString& name) {
    static const QRegularExpression run(
        QStringLiteral("[\\p{L}\\p{N}]*\\p{N}(?: \\p{N}[\\p{L}\\p{N}]*)+|[\\p{L}\\p{N}]+|[^\\p{L}\\p{N}]+"));
    QStringList runs;
    auto it = run.globalMatch(name);
    while (it.hasNext()) runs << it.next().captured();
    return runs;
}

// The path's shorter forms, longest first: the components in its middle go
// one by one, the file's name and its nearest folders last; then the name
// gives up its middle runs, its start and its end (the extension) last.
std::vector<QString> path_forms(const QString& path) {
    const QChar separator = QDir::separator();
    const QString sep(separator);
    const QStringList parts = path.split(separator);
    std::vector<QString> forms;
    const int n = parts.size();
    for (int kept = n - 1; kept >= 1; --kept) {
        const int tail = (kept + 1) / 2;
        const int head = kept - tail;
        // An ellipsis stands for something: a root's empty name is not.
        if (parts.mid(head, n - head - tail).join(QString()).isEmpty()) continue;
        const QString front = head > 0 ? parts.mid(0, head).join(separator) + sep : QString();
        forms.push_back(front + ellipsis + sep + parts.mid(n - tail).join(separator));
    }
    const QString folders = parts.mid(0, n - 1).join(separator);
    const QString front = n == 1 ? QString() : folders.isEmpty() ? folders + sep : QString(ellipsis) + sep;
    const QStringList runs = name_runs(parts.last());
    const int k = runs.size();
    for (int gone = 1; gone < k - 1; ++gone) {
        const int from = (k - gone) / 2;
        forms.push_back(front + runs.mid(0, from).join(QString()) + ellipsis + runs.mid(from + gone).join(QString()));
    }
    return forms;
}

// Words of the message: runs without blanks; a blank between two digits
// belongs to a number written in groups ("7 372 800"), which goes whole or
// not at all.
QStringList words(const QString& text) {
    QStringList found;
    for (const QString& run : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!found.isEmpty() && found.last().back().isDigit() && run.front().isDigit())
            found.last() += QLatin1Char(' ') + run;
        else
            found << run;
    }
    return found;
}

// Whole words go from the middle, as few as needed; the first and the last
// words are the last to go.
QString without_middle_words(const QString& text, int room, const TextWidth& width) {
    const QStringList all = words(text);
    const int n = all.size();
    for (int gone = 1; gone <= n; ++gone) {
        const int from = (n - gone) / 2;
        QStringList kept = all.mid(0, from);
        kept << QString(ellipsis);
        kept << all.mid(from + gone);
        // An ellipsis beside one that stands for the path says the same.
        QString shown = kept.join(QLatin1Char(' '));
        shown.replace(QString(ellipsis) + QLatin1Char(' ') + ellipsis, QString(ellipsis));
        if (width(shown) <= room) return shown;
    }
    return width(QString(ellipsis)) <= room ? QString(ellipsis) : QString();
}

} // namespace

QString shortened_text(const QString& text, const QString& path, int room, const TextWidth& width) {
    if (width(text) <= room) return text;
    QString message = text;
    if (!path.isEmpty() && text.contains(path)) {
        const PathSplit split{text.split(path)};
        for (const QString& form : path_forms(path)) {
            const QString shown = split.with_path(form);
            if (width(shown) <= room) return shown;
        }
        message = split.with_path(QString(ellipsis));
        if (width(message) <= room) return message;
    }
    return without_middle_words(message, room, width);
}
