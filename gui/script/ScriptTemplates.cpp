/*
 * Reads template blocks line by line into three parallel lists. The collector is a small state
 * machine: a marker line switches the section, and other lines go to the section that is open. A
 * block is stored when the next name marker arrives or the text ends, so end() must follow the
 * last line.
 */
#include "script/ScriptTemplates.h"

#include <QFile>
#include <QTextStream>

namespace {

// None holds until the first marker; lines before it match no branch and are dropped.
enum class Section { None, Name, Description, Code };

class TemplateCollector {
public:
    void line(const QString& raw) {
        const QString trimmed = raw.trimmed();
        if (trimmed == QLatin1String("__NEXTJST__")) {
            finish();
            name_.clear();
            section_ = Section::Name;
        } else if (trimmed == QLatin1String("__DESC__")) {
            description_.clear();
            section_ = Section::Description;
        } else if (trimmed == QLatin1String("__CODE__")) {
            code_.clear();
            section_ = Section::Code;
        } else if (section_ == Section::Name) {
            // Blank lines are skipped and a later non-blank line replaces an earlier one, so the
            // name is one trimmed line.
            if (!trimmed.isEmpty()) name_ = trimmed;
        } else if (section_ == Section::Description) {
            // readLineInto strips the line end, so it is put back here.
            description_ += raw + QLatin1Char('\n');
        } else if (section_ == Section::Code) {
            code_ += raw + QLatin1Char('\n');
        }
    }

    // The last block needs no marker after it.
    ScriptTemplates end() {
        if (section_ == Section::Code && !code_.isEmpty()) finish();
        // Moves the result out, so the collector is spent after this call.
        return std::move(templates_);
    }

private:
    void finish() {
        // The three appends happen together or not at all, which keeps the lists the same length.
        if (name_.trimmed().isEmpty() || description_.trimmed().isEmpty() || code_.trimmed().isEmpty()) return;
        templates_.names << name_;
        templates_.descriptions << description_;
        templates_.codes << code_;
    }

    Section section_ = Section::None;
    QString name_, description_, code_;
    ScriptTemplates templates_;
};

} // namespace

ScriptTemplates parse_script_templates(QIODevice& text) {
    QTextStream stream(&text);
    TemplateCollector collector;
    QString line;
    while (stream.readLineInto(&line)) collector.line(line);
    return collector.end();
}

ScriptTemplates load_script_templates(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return parse_script_templates(file);
}
