/*
 * Builds a modal picker from a list of template names, a scrollable preview of the current
 * template's description and code, and OK and Cancel buttons. The constructor loads the templates
 * from a resource file, fills the list and shows the first preview. From then on each change of
 * row goes through on_row_sel. The caller runs the dialog and then reads selected_code, which
 * looks up the row that is current at that moment. List rows and template entries share one index,
 * so the list must keep the order in which it was filled.
 */
#include "script/DlgChooseTemplate.h"

#include "utilities/DlgEditMultiline.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QVBoxLayout>

// Stands at global scope because Q_INIT_RESOURCE declares an external function and cannot be used
// inside a namespace.
static void init_template_resources() { Q_INIT_RESOURCE(script_editor); }

DlgChooseTemplate::DlgChooseTemplate(const QString& title, const QString& preselect, QWidget* parent)
    : QDialog(parent),
      list_(new QListWidget(this)),
      description_(new QLabel(QStringLiteral("description"))),
      code_(new QLabel(QStringLiteral("code"))) {
    // Has to run before the templates are read from a ":/" path below.
    init_template_resources();
    setWindowTitle(title);
    // One text line in pixels, the unit for the gaps and the window height, so the layout follows
    // the user's font.
    const int line = QFontMetrics(font()).height();

    QFont description_font = font();
    description_font.setPointSizeF(description_font.pointSizeF() + 1);
    description_->setFont(description_font);
    code_->setFont(monospace_font());
    code_->setStyleSheet(QStringLiteral("QLabel {color : rgb(32,32,255);}"));
    // The two labels were created without a parent. The layout hands them to this widget, and the
    // scroll area then takes ownership of the widget.
    auto* texts = new QWidget;
    auto* texts_layout = new QVBoxLayout(texts);
    texts_layout->addWidget(description_);
    texts_layout->addSpacing(line);
    texts_layout->addWidget(code_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(texts);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addSpacing(line);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    templates_ = load_script_templates(QStringLiteral(":/rsrc/js_templates.txt"));
    list_->addItems(templates_.names);
    if (!preselect.isEmpty()) {
        // An exact, case-sensitive match. An unknown name selects nothing, and of several equal
        // names the first one wins.
        const QList<QListWidgetItem*> found = list_->findItems(preselect, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty()) list_->setCurrentItem(found.first());
    }
    // Connected after the preselection, as the labels are filled below.
    connect(list_, &QListWidget::currentRowChanged, this, &DlgChooseTemplate::on_row_sel);
    // With no current row this passes -1, which shows the placeholder texts.
    on_row_sel(list_->currentRow());
    resize(90 * QFontMetrics(font()).averageCharWidth(), 40 * line);
}

// Still valid after the dialog has closed, as the list keeps its current row while the dialog
// object exists.
QString DlgChooseTemplate::selected_code() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= templates_.codes.size()) return QString();
    return templates_.codes.at(row);
}

void DlgChooseTemplate::on_row_sel(int row) {
    if (row < 0 || row >= templates_.names.size()) {
        description_->setText(QStringLiteral("description"));
        code_->setText(QStringLiteral("code"));
        return;
    }
    description_->setText(templates_.descriptions.at(row));
    code_->setText(templates_.codes.at(row));
}
