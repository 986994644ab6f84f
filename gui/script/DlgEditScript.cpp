/*
 * Extends the multi-line text dialog with syntax colouring and a vertical tool bar holding one
 * action. Triggering the action runs the template chooser and puts the chosen code into the
 * editor.
 */
#include "script/DlgEditScript.h"

#include "script/DlgChooseTemplate.h"
#include "script/JSHighlighter.h"

#include <QAction>
#include <QBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QToolBar>

// Resources of a static library are registered by hand.
static void init_script_editor_resources() { Q_INIT_RESOURCE(script_editor); }

// The base class is constructed first, so edit() already has a document for the highlighter. That
// document becomes the highlighter's parent and deletes it.
DlgEditScript::DlgEditScript(const QString& title, const QString& text, QWidget* parent)
    : DlgEditMultiline(title, text, parent), highlighter_(new JSHighlighter(edit()->document())) {
    // Must come before the icon below is loaded from its resource path.
    init_script_editor_resources();
    edit()->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* add_template = new QAction(QIcon(QStringLiteral(":/rsrc/plus.png")), QStringLiteral("Add template"), this);
    add_template->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Plus));
    auto* bar = new QToolBar(QStringLiteral("Script Toolbar"), this);
    bar->setOrientation(Qt::Vertical);
    bar->setFloatable(false);
    bar->setMovable(false);
    // Disables the action that would otherwise let the user hide the bar.
    bar->toggleViewAction()->setEnabled(false);
    bar->addAction(add_template);
    left_column()->addWidget(bar);
    connect(add_template, &QAction::triggered, this, &DlgEditScript::on_add_template);
}

// Each call re-highlights the whole document, so pass all words in one list.
void DlgEditScript::add_highlight_words(const QStringList& words) { highlighter_->add_known_identifiers(words); }

void DlgEditScript::on_add_template() {
    DlgChooseTemplate chooser(QStringLiteral("DldTessel2: Insert Script Template"), QString(), parentWidget());
    if (chooser.exec() != QDialog::Accepted) return;
    const QString code = chooser.selected_code();
    // Inserted text replaces a selection if there is one. Without a current row in the chooser the
    // code is empty and the script stays as it is.
    if (!code.isEmpty()) edit()->insertPlainText(code);
}
