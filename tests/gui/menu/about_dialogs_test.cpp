// The about box and the licence window, opened from the menu: the versions
// and credits, the pictures, the four licence tabs, and a licence text that
// cannot be opened.

#include "MenuFixture.h"

#include "app/AboutDialog.h"
#include "app/AboutLicensesDlg.h"

#include "gui/support/WorkingFolder.h"
#include "gui/window/ModalAnswer.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>

namespace {

TEST_F(MenuTest, AboutBoxShowsTheVersionsAndCreditsModally) {
    action("About &Tessel2Vantorix")->trigger();
    // Found as a child of the main window. The guarded pointer turns null once closing has deleted
    // the box.
    QPointer<AboutDialog> box = main_window->findChild<AboutDialog*>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowTitle(), "About Tessel2Vantorix");

    QStringList texts;
    std::vector<QImage> pictures;
    // Sorts the labels by whether they hold a picture. Children are found in the order they were
    // added, which is what makes the order of the pictures testable.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        const QPixmap picture = label->pixmap(Qt::ReturnByValue);
        if (!picture.isNull())
            pictures.push_back(picture.toImage());
        else
            texts << label->text();
    }
    // Both pictures are there and are the resources, in the order logo, camera.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], QPixmap(":/rsrc/logo.png").toImage());
    EXPECT_EQ(pictures[1], QPixmap(":/rsrc/vantorix.png").toImage());
    EXPECT_FALSE(pictures[0].isNull());
    EXPECT_FALSE(pictures[1].isNull());

    ASSERT_EQ(texts.size(), 1);
    const QStringList lines = texts[0].split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Tessel2 for Vantorix cameras (TM)");
    EXPECT_EQ(lines[2], "");
    // The version line is searched for, which leaves the lines between the title and it free. The
    // lines after it are then checked at fixed distances from it.
    const int version = lines.indexOf("version : 0.4.9");
    ASSERT_GE(version, 0) << texts[0].toStdString();
    // Ends the test before a short text could be indexed beyond its last line.
    ASSERT_GT(lines.size(), version + 5);
    EXPECT_TRUE(
        QRegularExpression("^build date : [A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$").match(lines[version + 1]).hasMatch())
        << lines[version + 1].toStdString();
    // The fake library's numbers.
    EXPECT_EQ(lines[version + 2], "zkTDC library version : 1.3017.5");
    EXPECT_EQ(lines[version + 3], "");
    EXPECT_EQ(lines[version + 4], "This program is based in part on the work of ");
    // Takes everything up to the end of the text, so an extra line after the last credit fails the
    // count as well.
    const QStringList credits = lines.mid(version + 5);
    const char* const credited[] = {"^Qt \\(\\S+\\)$", "^HDF5 Software Library and Utilities \\(\\S+\\)$",
                                    "^the Qwt project \\(\\S+\\),$", "^and the Ofi Labs X2 project \\(\\S+\\)$"};
    ASSERT_EQ(credits.size(), int(std::size(credited))) << texts[0].toStdString();
    for (int i = 0; i < credits.size(); ++i)
        EXPECT_TRUE(QRegularExpression(credited[i]).match(credits[i]).hasMatch()) << credits[i].toStdString();

    box->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 20000));
}

TEST(BuildDate, CompilerDateGetsSingleBlanks) {
    // The compiler's date macro pads a day below 10 with a blank, which gives two blanks in a row;
    // the shown text has one. Days of two digits pass unchanged.
    const struct {
        const char* compiler;
        const char* shown;
    } dates[] = {
        {"Aug 18 2022", "Aug 18 2022"},
        {"Aug  8 2022", "Aug 8 2022"},
    };
    for (const auto& date : dates) EXPECT_EQ(build_date_text(date.compiler), date.shown) << date.compiler;
}

TEST_F(MenuTest, AboutQtShowsTheToolkitsBox) {
    QString title;
    // Has to be in place before the trigger, as the toolkit's box runs an event loop of its own
    // and the trigger returns only once the box is closed.
    ModalAnswer modal([&](QWidget* widget) {
        title = widget->windowTitle();
        widget->close();
    });
    action("About &Qt")->trigger();
    EXPECT_EQ(modal.answered, 1);
    EXPECT_EQ(title, "About Qt");
}

TEST_F(MenuTest, LicenceWindowHasFourTabsEachOpeningAtTheTop) {
    action("About &Licenses")->trigger();
    // The licence window has no parent, so it is looked for among the top-level windows and not
    // below the main window.
    const auto windows = top_level_windows<AboutLicensesDlg>();
    ASSERT_EQ(windows.size(), 1u);
    QPointer<AboutLicensesDlg> licences = windows[0];
    EXPECT_EQ(licences->parent(), nullptr);
    EXPECT_TRUE(licences->isVisible());
    EXPECT_EQ(licences->windowTitle(), "Tessel2Vantorix : Licenses");
    EXPECT_EQ(licences->size(), QSize(600, 600));

    auto* tabs = licences->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    const struct {
        const char* title;
        const char* first_words;
    } pages[] = {
        {"Licenses", "Tessel2Vantorix uses third-party libraries"},
        {"LGPL v3", "GNU LESSER GENERAL PUBLIC LICENSE"},
        {"GPL v3", "GNU GENERAL PUBLIC LICENSE"},
        {"HDF5", "Copyright Notice and License Terms for"},
    };
    ASSERT_EQ(tabs->count(), int(std::size(pages)));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the page just selected be shown and laid out, so that its scroll bar has a real
        // range when its position is checked.
        QApplication::processEvents();
        auto* view = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
        ASSERT_NE(view, nullptr) << i;
        EXPECT_EQ(tabs->tabText(i), pages[i].title);
        EXPECT_TRUE(view->isReadOnly()) << pages[i].title;
        // Blanks and empty lines before the heading do not count.
        EXPECT_TRUE(view->toPlainText().trimmed().startsWith(pages[i].first_words)) << pages[i].title;
        // A text that could not be opened is replaced by a message of one line, which this check
        // would catch.
        EXPECT_GT(view->document()->blockCount(), 10) << pages[i].title;
        EXPECT_EQ(view->textCursor().position(), 0) << pages[i].title;
        EXPECT_EQ(view->verticalScrollBar()->value(), 0) << pages[i].title;
    }
    // The note names the library the LGPL text is there for and the clause
    // that brings the GPL along.
    const QString note = qobject_cast<QPlainTextEdit*>(tabs->widget(0))->toPlainText();
    for (const char* words : {"Qt", "LGPL v3", "GPL v3", "4b"}) EXPECT_TRUE(note.contains(words)) << words;

    // Without a parent nothing else deletes the window with the menu's main window, so closing it
    // has to.
    licences->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return licences.isNull(); }, 20000));
}

TEST(LicenceText, ReadsUtf8OrNamesThePathItCouldNotOpen) {
    WorkingFolder folder;
    // The letters outside ASCII take two bytes each in UTF-8. Read one byte per character, they
    // would come out as two characters and fail the comparison.
    ASSERT_TRUE(folder.write("note.txt", QString("Grüße, Ωmega\n").toUtf8()));
    const struct {
        QString path;
        QString text;
    } cases[] = {
        {folder.path("note.txt"), QString("Grüße, Ωmega\n")},
        {":rsrc/about_licenses/missing.txt", "unable to open :rsrc/about_licenses/missing.txt"},
        {folder.path("absent.txt"), "unable to open " + folder.path("absent.txt")},
    };
    // A path that cannot be opened gives a message with the path exactly as it was passed, for a
    // resource and for a file on disk alike.
    for (const auto& c : cases) EXPECT_EQ(licence_text(c.path), c.text) << c.path.toStdString();
}

} // namespace
