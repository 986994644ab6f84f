#pragma once
// Colours JavaScript line by line: keywords, well-known built-in names,
// numbers, strings and regular expressions, comments and operator
// characters. Each line's state carries the brace depth and whether the
// line ends inside a block comment; the brace positions of a line are kept
// in its JSBlockData.

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextBlockUserData>

class QTextDocument;

class JSBlockData : public QTextBlockUserData {
public:
    QList<int> bracket_positions; // of "{" and "}" in code, in order
};

class JSHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Token { Comment, Number, String, Operator, Keyword, KnownIdentifier };

    explicit JSHighlighter(QTextDocument* document);

    // Re-highlights the whole document.
    void add_known_identifiers(const QStringList& identifiers);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Private {
        QSet<QString> keywords;
        QSet<QString> known_identifiers;
        QHash<int, QColor> colours;
    };
    void colour(int start, int count, Token token);

    Private d_;
};
