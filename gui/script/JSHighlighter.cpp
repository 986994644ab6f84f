/*
 * Colours one line at a time with a small state machine that scans characters from left to right.
 * In the Start state a character decides which kind of token begins, and the other states run to
 * the end of that token, colour it and return to Start. Between lines only the block state
 * survives, a single integer holding brace depth and an in-comment flag, so each line depends on
 * the result of the line before. Word sets and colours are filled by the constructor, and the word
 * set can be extended later.
 */
#include "script/JSHighlighter.h"

#include <QTextDocument>

namespace {

// The low four bits of a line state; a line that ends inside a block
// comment stores Comment.
enum State { Start = 0, Number = 1, Identifier = 2, String = 3, Comment = 4, RegExp = 5 };

const char* const keyword_list[] = {"break", "case",    "catch",  "continue", "default", "delete", "do",
                                    "else",  "finally", "for",    "function", "if",      "in",     "instanceof",
                                    "new",   "return",  "switch", "this",     "throw",   "try",    "typeof",
                                    "var",   "void",    "while",  "with",     "true",    "false",  "null"};

// Matched as bare words without looking at context, so a script's own variable called "index" or
// "name" gets this colour too.
const char* const identifier_list[] = {
    // Object
    "Object", "prototype", "create", "defineProperty", "defineProperties", "getOwnPropertyDescriptor", "keys",
    "getOwnPropertyNames", "constructor", "__parent__", "__proto__", "__defineGetter__", "__defineSetter__", "eval",
    "hasOwnProperty", "isPrototypeOf", "__lookupGetter__", "__lookupSetter__", "__noSuchMethod__",
    "propertyIsEnumerable", "toSource", "toLocaleString", "toString", "unwatch", "valueOf", "watch",
    // Function
    "Function", "arguments", "arity", "caller", "length", "name", "apply", "bind", "call",
    // String
    "String", "fromCharCode", "charAt", "charCodeAt", "concat", "indexOf", "lastIndexOf", "localCompare", "match",
    "quote", "replace", "search", "slice", "split", "substr", "substring", "toLocaleLowerCase", "toLocaleUpperCase",
    "toLowerCase", "toUpperCase", "trim", "trimLeft", "trimRight",
    // Array
    "Array", "isArray", "index", "input", "pop", "push", "reverse", "shift", "sort", "splice", "unshift", "join",
    "filter", "forEach", "every", "map", "some", "reduce", "reduceRight",
    // RegExp
    "RegExp", "global", "ignoreCase", "lastIndex", "multiline", "source", "exec", "test",
    // JSON
    "JSON", "parse", "stringify",
    // global functions and values
    "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent", "isFinite", "isNaN", "parseFloat",
    "parseInt", "Infinity", "NaN", "undefined",
    // Math
    "Math", "E", "LN2", "LN10", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2", "abs", "acos", "asin", "atan", "atan2",
    "ceil", "cos", "exp", "floor", "log", "max", "min", "pow", "random", "round", "sin", "sqrt", "tan"};

bool identifier_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

JSHighlighter::JSHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    for (const char* word : keyword_list) d_.keywords.insert(QLatin1String(word));
    for (const char* word : identifier_list) d_.known_identifiers.insert(QLatin1String(word));
    // Each Token value needs an entry here, as a missing one would give colour() an invalid
    // default QColor.
    d_.colours[int(Token::Comment)] = QColor(QStringLiteral("#A0A0A0"));
    d_.colours[int(Token::Number)] = QColor(QStringLiteral("#109010"));
    d_.colours[int(Token::String)] = QColor(QStringLiteral("#904070"));
    d_.colours[int(Token::Operator)] = QColor(QStringLiteral("#808000"));
    d_.colours[int(Token::Keyword)] = QColor(QStringLiteral("#0040C0"));
    d_.colours[int(Token::KnownIdentifier)] = QColor(QStringLiteral("#C68500"));
}

// Lines already coloured don't notice a change of the word set, hence the full pass.
void JSHighlighter::add_known_identifiers(const QStringList& identifiers) {
    for (const QString& identifier : identifiers) d_.known_identifiers.insert(identifier);
    rehighlight();
}

// Empty ranges are ignored, so callers need no check of their own, for example for an empty line
// inside a block comment.
void JSHighlighter::colour(int start, int count, Token token) {
    if (count > 0) setFormat(start, count, d_.colours.value(int(token)));
}

// Qt calls this for a line when its text changes, and goes on to the next line when the state
// stored at the end differs from the old one. Opening a block comment therefore recolours the
// lines below it.
void JSHighlighter::highlightBlock(const QString& text) {
    QList<int> brackets;
    const int previous = previousBlockState();
    int depth = 0;
    int state = Start;
    // A negative state (none yet, or more "}" than "{" so far) starts afresh.
    if (previous >= 0) {
        // Reverses the packing at the end of this method: a previous state of 36 gives depth 36 >>
        // 4 = 2 and state 36 & 15 = 4, which is Comment.
        depth = previous >> 4;
        state = previous & 15;
    }

    const int length = text.length();
    // Stays 0 when the line begins inside a block comment, so the comment's colour starts at the
    // first column.
    int start = 0;
    QChar quote;
    int i = 0;
    // Runs one step past the text so that a token touching the end is still coloured. In "x=1" the
    // digit starts at 2, position 3 ends the number and colours one character, and Start then
    // moves i to 4, which ends the loop.
    while (i <= length) {
        // The end position reads as a null character, which ends every token.
        const QChar ch = i < length ? text.at(i) : QChar();
        const QChar next = i + 1 < length ? text.at(i + 1) : QChar();
        // Keeps an escaped delimiter from closing a string or regular expression. In 'a\'b' the
        // quote at 3 is skipped and the one at 5 closes the string, colouring 5 - 0 + 1 = 6
        // characters.
        const bool escaped = i > 0 && text.at(i - 1) == QLatin1Char('\\');
        switch (state) {
        case Start:
            if (i == length) {
                ++i;
                break;
            }
            // Remembers where the token begins, as the other states colour from here once they
            // find its end.
            start = i;
            if (ch.isSpace()) {
                ++i;
            } else if (ch.isDigit()) {
                ++i;
                state = Number;
            } else if (ch.isLetter() || ch == QLatin1Char('_')) {
                ++i;
                state = Identifier;
            } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                quote = ch;
                ++i;
                state = String;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('*')) {
                i += 2;
                state = Comment;
            } else if (ch == QLatin1Char('/') && next == QLatin1Char('/')) {
                colour(i, length - i, Token::Comment);
                // Jumps to the end position with the state still Start, so a line comment never
                // carries over to the next line.
                i = length;
            } else if (ch == QLatin1Char('/')) {
                ++i;
                state = RegExp;
            } else {
                // Brackets keep the default text colour. Only the curly ones are recorded and
                // counted below.
                if (!QStringLiteral("(){}[]").contains(ch)) colour(i, 1, Token::Operator);
                if (ch == QLatin1Char('{')) {
                    brackets << i;
                    ++depth;
                } else if (ch == QLatin1Char('}')) {
                    brackets << i;
                    --depth;
                }
                ++i;
            }
            break;
        case Number:
            if (ch.isDigit()) {
                ++i;
            } else {
                // i is not advanced, so the character that ended the number is looked at again in
                // Start. In "12+" the digits are coloured at i = 2 and the same position then
                // yields the operator.
                colour(start, i - start, Token::Number);
                state = Start;
            }
            break;
        case Identifier:
            if (identifier_char(ch)) {
                ++i;
            } else {
                const QString token = text.mid(start, i - start).trimmed();
                // Keywords are tested first, so a word present in both sets is coloured as a
                // keyword. Words in neither set keep the default colour.
                if (d_.keywords.contains(token))
                    colour(start, i - start, Token::Keyword);
                else if (d_.known_identifiers.contains(token))
                    colour(start, i - start, Token::KnownIdentifier);
                state = Start;
            }
            break;
        case String:
            if (ch == quote && !escaped) {
                colour(start, i - start + 1, Token::String);
                ++i;
                state = Start;
            } else {
                ++i;
            }
            break;
        case Comment:
            if (ch == QLatin1Char('*') && next == QLatin1Char('/')) {
                colour(start, i - start + 2, Token::Comment);
                i += 2;
                state = Start;
            } else {
                ++i;
            }
            break;
        case RegExp:
            if (ch == QLatin1Char('/') && !escaped) {
                // Regular expressions share the colour of strings.
                colour(start, i - start + 1, Token::String);
                ++i;
                state = Start;
            } else {
                ++i;
            }
            break;
        default: // a state this highlighter never stores
            state = Start;
            break;
        }
    }

    bool in_comment = false;
    // Only an open comment continues on the next line. An unclosed string or regular expression is
    // dropped here, and the next line begins in Start.
    if (state == Comment) {
        colour(start, length - start, Token::Comment);
        in_comment = true;
    }
    if (!brackets.isEmpty()) {
        // The cast relies on this class being the one that attaches user data to the document's
        // blocks.
        auto* data = static_cast<JSBlockData*>(currentBlockUserData());
        if (!data) {
            data = new JSBlockData;
            setCurrentBlockUserData(data); // the block owns it
        }
        data->bracket_positions = brackets;
    }
    // The depth sits above the low four bits: depth 2 inside a comment gives 2 * 16 + 4 = 36. A
    // negative depth gives a negative value, which the next line takes as a fresh start.
    setCurrentBlockState(depth * 16 + (in_comment ? Comment : 0));
}
