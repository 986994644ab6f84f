// The key=value text grammar of camera parameter texts and image parameter
// texts: pairs separated by blanks, tabs, line feeds or ";", values
// optionally in double quotes.
#pragma once

#include <QMap>
#include <QString>

struct KeyValueParseResult {
    bool ok = true;
    int error_pos = -1; // 0-based index of the offending character
};

// Adds the pairs of text to map (a repeated key replaces the earlier value).
// A key without a value is dropped without error; a value cut off by the end
// of the text, even inside quotes, is kept.
KeyValueParseResult parse_key_value_list(const QString& text, QMap<QString, QString>& map, bool lower_case_keys,
                                         bool keep_quotes);

// "general syntax error in line L, pos P" for the character at error_pos,
// both counted from 1 as an editor shows them.
QString key_value_syntax_error_text(const QString& text, int error_pos);
