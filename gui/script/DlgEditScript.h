#pragma once
// The script editor: the multi-line dialog with JavaScript highlighting and
// a tool button that inserts a ready-made snippet at the cursor.

#include "utilities/DlgEditMultiline.h"

#include <QStringList>

class JSHighlighter;

class DlgEditScript : public DlgEditMultiline {
    Q_OBJECT
public:
    DlgEditScript(const QString& title, const QString& text, QWidget* parent);

    // Highlighted like the built-in names, e.g. the script interface's.
    void add_highlight_words(const QStringList& words);

private slots:
    void on_add_template();

private:
    JSHighlighter* highlighter_;
};
