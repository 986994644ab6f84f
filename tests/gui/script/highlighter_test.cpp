// The JavaScript highlighter on a plain text document: the colour of each
// character, the line states that carry block comments and brace depth,
// and the brace positions kept per line.

#include "script/JSHighlighter.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// One letter per character of the line: c comment, n number, s string or
// regular expression, o operator, k keyword, i known identifier, . none.
std::string colours_of(const QTextBlock& block) {
    const QString text = block.text();
    std::string letters(size_t(text.size()), '.');
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        const QString name = range.format.foreground().color().name(QColor::HexRgb).toUpper();
        char letter = '?';
        if (name == "#A0A0A0") letter = 'c';
        if (name == "#109010") letter = 'n';
        if (name == "#904070") letter = 's';
        if (name == "#808000") letter = 'o';
        if (name == "#0040C0") letter = 'k';
        if (name == "#C68500") letter = 'i';
        for (int i = range.start; i < range.start + range.length && i < text.size(); ++i) letters[size_t(i)] = letter;
    }
    return letters;
}

std::vector<std::string> colours_of(const QTextDocument& document) {
    std::vector<std::string> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines.push_back(colours_of(block));
    return lines;
}

struct Highlighted {
    // A new highlighter would colour the text from the event loop; this
    // colours it at once.
    explicit Highlighted(const QString& text) {
        document.setPlainText(text);
        highlighter.rehighlight();
    }
    QTextDocument document;
    JSHighlighter highlighter{&document};
};

TEST(JSHighlighter, ColoursEachKindOfToken) {
    struct Case {
        const char* line;
        const char* colours;
    };
    const Case table[] = {
        {"var x = 12;", "kkk...o.nno"},
        {"while (true) x = Math.max(1, 2);", "kkkkk..kkkk....o.iiiioiii.no.n.o"},
        {"a = 'it''s';", "..o.ssssssso"},
        {"s = \"a\\\"b\";", "..o.sssssso"},
        {"1.5 + $", "non.o.o"},
        {"x = 4 / 2; y = 1 / 3", "..o.n.ssssssssssss.n"},
        {"x / 2", "....."},
        {"f(); // note { }", "...o.ccccccccccc"},
        {"a /* b */ c", "..ccccccc.."},
        {"foo bar_1 _x", "............"},
        {"toString length connected", "iiiiiiii.iiiiii.........."},
    };
    for (const Case& c : table) {
        Highlighted h(c.line);
        EXPECT_EQ(colours_of(h.document)[0], c.colours) << c.line;
    }
}

TEST(JSHighlighter, ABlockCommentOverFourLinesIsColouredOnEachOfThem) {
    Highlighted h("x = 1; /* one\ntwo { \"\nthree 42\nfour */ var y;");
    EXPECT_EQ(colours_of(h.document),
              (std::vector<std::string>{"..o.no.cccccc", "ccccccc", "cccccccc", "ccccccc.kkk..o"}));
    // Inside the comment, the brace does not count.
    QTextBlock block = h.document.begin();
    EXPECT_EQ(block.userState(), 4);
    EXPECT_EQ(block.next().userState(), 4);
    EXPECT_EQ(block.next().next().userState(), 4);
    EXPECT_EQ(block.next().next().next().userState(), 0);
    EXPECT_EQ(block.next().userData(), nullptr);
}

TEST(JSHighlighter, AnEscapedQuoteDoesNotEndTheString) {
    Highlighted h("s = 'it\\'s' + \"say \\\"hi\\\"\";");
    EXPECT_EQ(colours_of(h.document)[0], "..o.sssssss.o.sssssssssssso");
}

TEST(JSHighlighter, ScriptNamesAreKnownOnlyOnceAdded) {
    Highlighted h("if (connected()) start_single();");
    EXPECT_EQ(colours_of(h.document)[0], "kk.............................o");
    h.highlighter.add_known_identifiers({"connected", "start_single"});
    EXPECT_EQ(colours_of(h.document)[0], "kk..iiiiiiiii....iiiiiiiiiiii..o");
}

TEST(JSHighlighter, LineStatesCarryTheBraceDepthAndBracePositionsAreKept) {
    Highlighted h("function f() {\n  if (x) { '{'\n  }\n}\n");
    std::vector<int> states;
    std::vector<QList<int>> braces;
    for (QTextBlock block = h.document.begin(); block.isValid(); block = block.next()) {
        states.push_back(block.userState());
        auto* data = dynamic_cast<JSBlockData*>(block.userData());
        braces.push_back(data ? data->bracket_positions : QList<int>{});
    }
    EXPECT_EQ(states, (std::vector<int>{16, 32, 16, 0, 0}));
    EXPECT_EQ(braces, (std::vector<QList<int>>{{13}, {9}, {2}, {0}, {}}));
}

TEST(JSHighlighter, MoreClosingThanOpeningBracesMakeTheStateNegativeAndDropAnOpenComment) {
    Highlighted h("} /* open\nx = 1; */");
    QTextBlock first = h.document.begin();
    EXPECT_EQ(first.userState(), -16 + 4);
    // The next line starts afresh: its "*/" is an operator and a regular
    // expression opener, not a comment's end.
    EXPECT_EQ(colours_of(h.document), (std::vector<std::string>{"..ccccccc", "..o.no.o."}));
}

} // namespace
