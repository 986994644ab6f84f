#pragma once
// The script templates: blocks of a name, a description and the code to
// insert, between whole-line markers "__NEXTJST__", "__DESC__" and
// "__CODE__".

#include <QString>
#include <QStringList>

class QIODevice;

struct ScriptTemplates {
    // Parallel lists: index i of each belongs to template i.
    QStringList names;
    QStringList descriptions;
    QStringList codes;
};

// Descriptions and codes keep their line ends and indentation; a block
// whose name, description or code is blank is left out.
ScriptTemplates parse_script_templates(QIODevice& text);
// Empty when the file cannot be opened.
ScriptTemplates load_script_templates(const QString& path);
