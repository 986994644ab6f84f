// The settings store, the window geometry and the file dialogs' memory.

#include "app/PersistentGeometry.h"
#include "shell/AppMediator.h"
#include "shell/FileDlgHelper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>

namespace {

// QSettings outlives a test and even the process, so tests that read keys back call this first to
// keep old values out. The names must match those AppMediator reports, or a different store is
// emptied. On Unix, XDG_CONFIG_HOME decides where that store lies.
void clear_store() {
    QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
    s.clear();
    s.sync();
}

// Records the order of loads and saves and keeps one value.
struct Recorder : IPersistence {
    QString value = "default";
    // Not owned, and must be set before the first load or save, which use it unchecked. Both
    // recorders share one list, so it shows the sequence across them.
    std::vector<QString>* order = nullptr;
    QString name;
    void save(QSettings& s, const QString& prefix) override {
        order->push_back("save " + name);
        s.setValue(prefix + "value", value);
    }
    void load(QSettings& s, const QString& prefix) override {
        order->push_back("load " + name);
        // A missing key resets the value to "default" instead of keeping the current one. The
        // prefix brings its own slash: "a/" gives the key "a/value".
        value = s.value(prefix + "value", "default").toString();
    }
};

TEST(AppMediator, SettingsRoundTripInRegistrationOrder) {
    clear_store();
    std::vector<QString> order;
    Recorder first, second;
    first.order = second.order = &order;
    first.name = "first";
    second.name = "second";
    {
        // The scope ends this mediator before the store is read back, and the second one below
        // then acts as the next program start.
        AppMediator mediator;
        EXPECT_EQ(mediator.organisation(), "Vorland Quistek GmbH");
        EXPECT_EQ(mediator.application(), "tessel2vantorix");
        ASSERT_NE(mediator.tdc(), nullptr);
        mediator.register_persistence(&first, "a/");
        mediator.register_persistence(&second, "b/");
        mediator.load_settings();
        // With an empty store the load reports a first start. Saving then writes first_start as
        // false, which the second mediator must read.
        EXPECT_TRUE(mediator.first_start());
        first.value = "one";
        second.value = "two";
        mediator.save_settings();
    }
    QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
    EXPECT_EQ(s.value("first_start").toBool(), false);
    EXPECT_EQ(s.value("a/value").toString(), "one");
    EXPECT_EQ(s.value("b/value").toString(), "two");
    // No recorder writes this key: the mediator saves the file dialog's memory along with the
    // registered objects.
    EXPECT_TRUE(s.contains("filedlg/last_dir"));

    // Blank differs from "one", "two" and "default", so the values checked below can only come
    // from the second load.
    first.value = second.value = "";
    AppMediator mediator;
    mediator.register_persistence(&first, "a/");
    mediator.register_persistence(&second, "b/");
    mediator.load_settings();
    EXPECT_FALSE(mediator.first_start());
    EXPECT_EQ(first.value, "one");
    EXPECT_EQ(second.value, "two");
    // One save per object also shows that destroying the first mediator did not save again.
    EXPECT_EQ(order, (std::vector<QString>{"load first", "load second", "save first", "save second", "load first",
                                           "load second"}));
}

TEST(PersistentGeometry, IsAppliedOnlyWithAllFourKeys) {
    clear_store();
    const char* keys[] = {"geometry_x", "geometry_y", "geometry_width", "geometry_height"};
    const QRect saved(30, 40, 300, 200);
    // Pass -1 leaves all four keys in place and must restore the geometry. Passes 0 to 3 each
    // remove one key, and the window must then stay as it was.
    for (int missing = -1; missing < 4; ++missing) {
        {
            QWidget window;
            window.setGeometry(saved);
            QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
            // Each pass writes all four keys anew, which brings back the one removed in the pass
            // before.
            PersistentGeometry(&window).save_geometry(&s, "main/");
            if (missing >= 0) s.remove(QString("main/") + keys[missing]);
        }
        QWidget window;
        // All four numbers differ from the saved ones, so applying even a part of the stored
        // geometry would be noticed.
        window.setGeometry(5, 6, 70, 80);
        QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
        PersistentGeometry(&window).load_geometry(&s, "main/");
        EXPECT_EQ(window.geometry(), missing < 0 ? saved : QRect(5, 6, 70, 80)) << missing;
    }
}

TEST(FileDlgHelper, LoadKeepsTheFolderForAnEmptyValueButTakesAnEmptyFilter) {
    clear_store();
    QTemporaryDir dir;
    FileDlgHelper helper;
    EXPECT_EQ(helper.last_dir(), QDir::currentPath());
    {
        QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
        s.setValue("filedlg/last_dir", dir.path());
        s.setValue("filedlg/last_image_filter", "Images (*.tif *.tiff)");
        helper.load(s, "filedlg/");
    }
    EXPECT_EQ(helper.last_dir(), dir.path());
    EXPECT_EQ(helper.last_image_filter(), "Images (*.tif *.tiff)");
    {
        QSettings s("Vorland Quistek GmbH", "tessel2vantorix");
        // Both keys exist but are empty. The folder from the first load has to survive this,
        // whereas the filter is replaced by the empty text.
        s.setValue("filedlg/last_dir", "");
        s.setValue("filedlg/last_image_filter", "");
        helper.load(s, "filedlg/");
    }
    EXPECT_EQ(helper.last_dir(), dir.path());
    EXPECT_EQ(helper.last_image_filter(), "");
}

TEST(FileDlgHelper, RememberDirTakesAFolderOrTheFolderOfAFile) {
    QTemporaryDir dir;
    FileDlgHelper helper;
    helper.remember_dir(dir.path());
    EXPECT_EQ(helper.last_dir(), dir.path());
    // The file itself need not exist: its parent folder does, and that is what gets remembered.
    helper.remember_dir(QDir::tempPath() + "/new.tif");
    EXPECT_EQ(helper.last_dir(), QDir::tempPath());
    // Neither this path nor its parent is expected to exist, so the previous folder stays. The
    // empty path below is ignored in the same way.
    helper.remember_dir("/no/such/folder/x.tif");
    EXPECT_EQ(helper.last_dir(), QDir::tempPath());
    helper.remember_dir("");
    EXPECT_EQ(helper.last_dir(), QDir::tempPath());
}

TEST(FileDlgHelper, ImageSuffixRules) {
    const QString tif = "Images (*.tif *.tiff)";
    // The leading space belongs to the filter: it is the text after ";;" in the dialog's filter
    // list, and the save test expects it back unchanged.
    const QString txt = " Text files (*.txt)";
    const struct {
        const char* path;
        QString filter;
        const char* expected;
    } table[] = {
        {"/d/a.TIFF", tif, "/d/a.TIFF"},
        {"/d/a.tif", tif, "/d/a.tif"},
        {"/d/a.tiff", tif, "/d/a.tiff"},
        {"/d/a.png", tif, "/d/a.png.tif"},
        {"/d/a", tif, "/d/a.tif"},
        {"/d/a.txt", tif, "/d/a.txt.tif"},
        {"/d/a.TXT", txt, "/d/a.TXT"},
        {"/d/a", txt, "/d/a.txt"},
        {"/d/a.tif", txt, "/d/a.tif.txt"},
        {"/d/a.png", "All (*)", "/d/a.png"},
        {"/d/a.png", "IMAGES (*.TIF)", "/d/a.png"}, // the filter test minds case
    };
    // A suffix that does not fit is kept and the right one appended, so a.png becomes a.png.tif. A
    // fitting suffix counts in either case, and a filter naming neither known type leaves the path
    // alone.
    for (const auto& row : table)
        EXPECT_EQ(image_file_name_with_suffix(row.path, row.filter), row.expected) << row.path;
}

// The dialogs answered from scripts.
class ScriptedDialogs : public FileDlgHelper {
public:
    struct Answer {
        QString path;
        QString filter;
    };
    // Each save dialog takes one answer from the front. An empty queue acts as a cancelled dialog,
    // which also ends a loop that keeps asking.
    std::deque<Answer> answers;
    // Needs one entry for each overwrite question a test provokes, because ask_overwrite takes the
    // front without checking for an empty queue.
    std::deque<bool> overwrite;
    QStringList preselections;
    QStringList filters;

protected:
    QString ask_save_file_name(QWidget*, const QString&, const QString&, const QString& filter,
                               QString* selected) override {
        filters << filter;
        // The pointer carries the preselected filter in and the chosen one out, so it has to be
        // recorded before the answer replaces it.
        preselections << *selected;
        if (answers.empty()) return QString();
        const Answer answer = answers.front();
        answers.pop_front();
        *selected = answer.filter;
        return answer.path;
    }
    bool ask_overwrite(QWidget*, const QString&) override {
        const bool yes = overwrite.front();
        overwrite.pop_front();
        return yes;
    }
};

TEST(FileDlgHelper, SaveImageAsksAgainWhenOverwritingIsRefused) {
    QTemporaryDir dir;
    const QString existing = dir.path() + "/old.tif";
    // Creates an empty file, so that choosing this path raises the overwrite question.
    QFile(existing).open(QIODevice::WriteOnly);
    ScriptedDialogs helper;
    const QString before = helper.last_dir();
    helper.answers = {{existing, "Images (*.tif *.tiff)"}};
    helper.overwrite = {false};
    EXPECT_EQ(helper.getSaveImageFileName(nullptr, "Save", false), "");
    EXPECT_EQ(helper.last_dir(), before);
    // The first dialog returns the existing file and overwriting is refused. The second finds no
    // answer left and counts as cancelled, so the result is empty and the folder is not
    // remembered.
    EXPECT_EQ(helper.preselections.size(), 2);

    // With text allowed, "new" gets .txt from the chosen filter. The overwrite queue is empty
    // here, so this also relies on no question being asked for a file that does not exist. Folder
    // and filter are remembered now that a name was accepted.
    helper.answers = {{dir.path() + "/new", " Text files (*.txt)"}};
    EXPECT_EQ(helper.getSaveImageFileName(nullptr, "Save", true), dir.path() + "/new.txt");
    EXPECT_EQ(helper.filters.last(), "Images (*.tif *.tiff);; Text files (*.txt)");
    EXPECT_EQ(helper.last_dir(), dir.path());
    EXPECT_EQ(helper.last_image_filter(), " Text files (*.txt)");

    // A text filter is not preselected where text is not allowed.
    helper.answers = {{existing, "Images (*.tif *.tiff)"}};
    // The remembered filter is still the text one from the step before, which is why the
    // preselection must come out empty when only images are offered.
    helper.overwrite = {true};
    EXPECT_EQ(helper.getSaveImageFileName(nullptr, "Save", false), existing);
    EXPECT_EQ(helper.preselections.last(), "");
    EXPECT_EQ(helper.filters.last(), "Images (*.tif *.tiff)");
}

} // namespace
