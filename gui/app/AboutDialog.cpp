/*
 * Builds a modal window from two centred pictures and a block of centred text. The constructor
 * registers the resources first, then loads the pictures from them and asks about_text for the
 * text. The text is assembled on each construction from fixed lines, the compile date and the
 * version reported by the acquisition library. Qt parent ownership frees the widgets and layouts
 * together with the dialog.
 */
#include "app/AboutDialog.h"

#include "zkTDC1.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QVBoxLayout>

// Resources of a static library are registered by hand.
static void init_about_resources() { Q_INIT_RESOURCE(about_dialogs); }

namespace {

const QString program_version = QStringLiteral("0.4.9");

// The label belongs to parent at once, but the returned row has no owner until the caller adds it
// to a layout. The equal stretches on both sides keep the picture in the middle at any window
// width.
QHBoxLayout* centred_picture(const QString& resource, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setPixmap(QPixmap(resource));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(picture);
    row->addStretch();
    return row;
}

// The parts start at zero, so one that the call leaves unwritten shows as 0.
QString library_version() {
    int version[3] = {0, 0, 0};
    zk_tdc_config_get_library_version(version);
    return QStringLiteral("%1.%2.%3").arg(unsigned(version[0])).arg(unsigned(version[1])).arg(unsigned(version[2]));
}

// Empty entries become blank lines when joined. __DATE__ is the day this source file was compiled,
// so rebuilding other files alone does not move it.
QString about_text() {
    return QStringList{
        QString(),
        QStringLiteral("Tessel2 for Vantorix cameras (TM)"),
        QString(),
        QStringLiteral("Copyright (C) Vorland Quistek GmbH"),
        QString(),
        QStringLiteral("version : ") + program_version,
        QStringLiteral("build date : ") + build_date_text(__DATE__),
        QStringLiteral("zkTDC library version : ") + library_version(),
        QString(),
        QStringLiteral("This program is based in part on the work of "),
        QStringLiteral("Qt (https://www.qt.io)"),
        QStringLiteral("HDF5 Software Library and Utilities (https://www.hdfgroup.org)"),
        QStringLiteral("the Qwt project (https://qwt.sourceforge.io),"),
        QStringLiteral("and the Ofi Labs X2 project (https://github.com/ariya/X2)"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace

// __DATE__ pads a day below 10 with an extra blank; simplified() reduces such runs to one and
// trims the ends.
QString build_date_text(const char* compiler_date) { return QString::fromLatin1(compiler_date).simplified(); }

AboutDialog::AboutDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    // Must run before the first QPixmap is built from a resource path, or the lookup finds
    // nothing.
    init_about_resources();
    setModal(true);
    setWindowTitle(QStringLiteral("About Tessel2Vantorix"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(centred_picture(QStringLiteral(":/rsrc/logo.png"), this));
    layout->addLayout(centred_picture(QStringLiteral(":/rsrc/vantorix.png"), this));
    auto* text = new QLabel(about_text(), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
}
