// The output-file panel's status line and typing delay, and the free-disk-
// space panel's text, bar and reference folder.
#include "hdf5/PanelFreeDiskSpace.h"
#include "hdf5/PanelOutputFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace {

// Returns an empty path, which the panel treats as a cancelled choice, so no dialog opens during a
// test.
PanelOutputFile::Browse no_browse() {
    return [](QWidget*) { return QString(); };
}

QLineEdit* line_edit(PanelOutputFile& panel) { return panel.findChild<QLineEdit*>(); }

// One row of the status table: the path and overwrite setting go in, and the label's text, its
// style sheet and the usable verdict are expected out.
struct StatusCase {
    const char* what;
    const char* path; // relative to a folder that holds "existing.h5" and "folder/"
    bool overwrite;
    const char* text;
    const char* style; // empty: the style stays as it was
    bool usable;
};

class OutputFileStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(OutputFileStatus, TellsWhetherTheFileWillBeCreatedOverwrittenOrRefused) {
    const StatusCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Opening for writing and closing again is enough to create the file; its content does not
    // matter to the status.
    QFile existing(dir.filePath("existing.h5"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    PanelOutputFile panel(no_browse());
    // The status text is only kept up while the check is enabled; with it off the label is empty.
    panel.setCheckEnabled(true);
    panel.setOverwrite(c.overwrite);
    // An empty name is passed on as an empty path, because dir.filePath("") would name the
    // temporary folder itself and test the folder case instead.
    const QString path = QString(c.path).isEmpty() ? QString() : dir.filePath(c.path);
    panel.setFilePath(path);
    // Evaluates the path directly, so the table does not have to wait for the typing delay.
    panel.update_status();

    EXPECT_EQ(panel.filePath(), path);
    EXPECT_EQ(panel.status_label().text(), QString(c.text)) << c.what;
    // The empty-path row promises nothing about the style, so it is not compared there.
    if (*c.style) {
        EXPECT_EQ(panel.status_label().styleSheet(), QString(c.style)) << c.what;
    }
    EXPECT_EQ(panel.is_usable(), c.usable) << c.what;
}

// Each row runs as its own test with a new folder and panel, so no colour or verdict carries over
// from another row. The rows show that overwrite only matters for an existing plain file: it turns
// "file exists" into a usable path, but rescues neither a missing parent folder nor a path that is
// itself a folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputFileStatus,
    ::testing::Values(StatusCase{"new file", "new.h5", false, "new file will be created", "color: #008000;", true},
                      // The recorder makes no folders: the file could not be created.
                      StatusCase{"new file in a folder not made yet", "later/new.h5", false, "folder does not exist",
                                 "color: #800000;", false},
                      StatusCase{"a file where the folder should be", "existing.h5/new.h5", true,
                                 "folder does not exist", "color: #800000;", false},
                      StatusCase{"existing file", "existing.h5", false, "file exists", "color: #800000;", false},
                      StatusCase{"existing file, overwrite", "existing.h5", true, "file exists, will be overwritten",
                                 "color: #606000;", true},
                      // A folder is never a file the recorder could write,
                      // whether or not overwriting is allowed.
                      StatusCase{"existing folder", "folder", false, "path is a folder", "color: #800000;", false},
                      StatusCase{"existing folder, overwrite", "folder", true, "path is a folder", "color: #800000;",
                                 false},
                      StatusCase{"existing folder typed with its slash", "folder/", true, "path is a folder",
                                 "color: #800000;", false},
                      StatusCase{"empty path", "", false, "", "", false}));

TEST(OutputFilePanel, OverwriteSwitchesAnExistingFileToUsableWithoutTyping) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("run.h5"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    PanelOutputFile panel(no_browse());
    panel.setCheckEnabled(true);
    panel.setFilePath(existing.fileName());
    panel.update_status();
    EXPECT_EQ(panel.status_label().text(), "file exists");
    EXPECT_FALSE(panel.is_usable());

    // No update_status() call follows: changing the switch has to re-evaluate the current path by
    // itself.
    panel.setOverwrite(true);
    EXPECT_EQ(panel.status_label().text(), "file exists, will be overwritten");
    EXPECT_EQ(panel.status_label().styleSheet(), "color: #606000;");
    EXPECT_TRUE(panel.is_usable());
}

// Root may write anywhere, so the folder's answer is given here.
TEST(OutputFilePanel, AFolderThatCannotBeWrittenIsSaidBeforeAnyStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile existing(dir.filePath("existing.h5"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Declared before the panel, so it outlives the check that holds a reference to it.
    QStringList asked;
    PanelOutputFile panel(no_browse());
    // Refuses every folder and notes which one was asked about, so the refusal does not depend on
    // the rights of the user running the test.
    panel.set_folder_writable_check([&asked](const QString& folder) {
        asked << folder;
        return false;
    });
    panel.setCheckEnabled(true);
    struct Case {
        const char* what;
        QString path;
        bool overwrite;
        const char* text;
        const char* style;
        bool usable;
    };
    // The rows fix the order of the checks: a missing folder is reported ahead of an unwritable
    // one, and an existing file is judged by the overwrite setting alone, even though the check
    // would refuse its folder.
    const Case cases[] = {
        {"new file", dir.filePath("new.h5"), false, "folder is not writable", "color: #800000;", false},
        {"new file, overwrite", dir.filePath("new.h5"), true, "folder is not writable", "color: #800000;", false},
        // A missing folder is the first thing wrong.
        {"missing folder", dir.filePath("later/new.h5"), false, "folder does not exist", "color: #800000;", false},
        // The file is rewritten in place: its folder is not written.
        {"existing file, overwrite", dir.filePath("existing.h5"), true, "file exists, will be overwritten",
         "color: #606000;", true},
        {"existing file", dir.filePath("existing.h5"), false, "file exists", "color: #800000;", false},
    };
    for (const Case& c : cases) {
        asked.clear();
        panel.setOverwrite(c.overwrite);
        panel.setFilePath(c.path);
        panel.update_status();
        EXPECT_EQ(panel.status_label().text(), QString(c.text)) << c.what;
        EXPECT_EQ(panel.status_label().styleSheet(), QString(c.style)) << c.what;
        EXPECT_EQ(panel.is_usable(), c.usable) << c.what;
    }
    // The folder asked about is the new file's own.
    panel.setOverwrite(false);
    panel.setFilePath(dir.filePath("new.h5"));
    // Cleared after the path is set, so the list holds only what the next update_status() asks.
    asked.clear();
    panel.update_status();
    // Exactly one question is expected, naming the parent folder in absolute form and not the
    // file.
    EXPECT_EQ(asked, QStringList{QFileInfo(dir.path()).absoluteFilePath()});

    // A folder that becomes writable is taken at the next look.
    panel.set_folder_writable_check([](const QString&) { return true; });
    // Replacing the check must refresh the status on its own; nothing else is called in between.
    EXPECT_EQ(panel.status_label().text(), "new file will be created");
    EXPECT_TRUE(panel.is_usable());
}

TEST(OutputFilePanel, CheckOffEmptiesTheStatusKeepingColourAndVerdict) {
    QTemporaryDir dir;
    PanelOutputFile panel(no_browse());
    panel.setCheckEnabled(true);
    panel.setFilePath(dir.filePath("new.h5"));
    panel.update_status();
    // The verdict has to be true beforehand, otherwise the later checks could not show that it was
    // kept.
    ASSERT_TRUE(panel.is_usable());

    panel.setCheckEnabled(false);
    EXPECT_EQ(panel.status_label().text(), "");
    // The green of the last evaluation remains although the text is gone.
    EXPECT_EQ(panel.status_label().styleSheet(), "color: #008000;");
    EXPECT_TRUE(panel.is_usable());
    // Unchecked, a path that would be refused does not change the verdict.
    panel.setFilePath(QString());
    panel.update_status();
    EXPECT_TRUE(panel.is_usable());
}

TEST(OutputFilePanel, FiveCharactersTypedQuicklyGiveOneDelayedSignal) {
    QTemporaryDir dir;
    PanelOutputFile panel(no_browse());
    panel.setCheckEnabled(true);
    panel.setFilePath(dir.filePath("run_"));
    QSignalSpy delayed(&panel, &PanelOutputFile::filepath_changed_delayed);
    QSignalSpy immediate(&panel, &PanelOutputFile::filepath_changed);
    // Setting the path also starts the typing delay. Its signal is awaited and cleared here, so
    // the counts below belong to the keystrokes alone.
    ASSERT_TRUE(delayed.wait(10000)); // the path set above
    delayed.clear();

    QLineEdit* edit = line_edit(panel);
    QSignalSpy typed(edit, &QLineEdit::textChanged);
    edit->setFocus();
    // Puts the cursor at the end without selecting, so the keys are appended: "run_" and "1.h5x"
    // make "run_1.h5x".
    edit->end(false);
    // Five keys with a 20 ms wait after each take about 100 ms, and no delayed signal may arrive
    // within that time.
    for (const char key : QByteArray("1.h5x")) {
        QTest::keyClick(edit, key);
        QTest::qWait(20);
    }
    EXPECT_EQ(typed.count(), 5);
    EXPECT_EQ(delayed.count(), 0);
    // Returns as soon as the signal comes; the 10 seconds are only an upper bound for a slow
    // machine.
    ASSERT_TRUE(delayed.wait(10000));
    // Well past another delay: still the one signal.
    QTest::qWait(2 * PanelOutputFile::typing_delay_ms);
    EXPECT_EQ(delayed.count(), 1);
    // Typing reports through the delayed signal alone; the immediate one is what a browsed path
    // gives.
    EXPECT_EQ(immediate.count(), 0);
    EXPECT_EQ(panel.filePath(), dir.filePath("run_1.h5x"));
    EXPECT_EQ(panel.status_label().text(), "new file will be created");
}

TEST(OutputFilePanel, StatusFollowsEveryEditAndEndingTheEditSignalsAtOnce) {
    QTemporaryDir dir;
    QFile existing(dir.filePath("existing.h5"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    PanelOutputFile panel(no_browse());
    panel.setCheckEnabled(true);
    panel.setFilePath(existing.fileName());
    QSignalSpy delayed(&panel, &PanelOutputFile::filepath_changed_delayed);
    // Uses up the signal caused by setFilePath(), so that it cannot be mistaken for one caused by
    // the edits.
    ASSERT_TRUE(delayed.wait(10000));
    ASSERT_EQ(panel.status_label().text(), "file exists");
    delayed.clear();

    // Each case is one edit, seen before any typing delay has run out.
    struct Case {
        const char* what;
        QString path;
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"new file", dir.filePath("new.h5"), "new file will be created", true},
        {"folder not made yet", dir.filePath("later/new.h5"), "folder does not exist", false},
        {"existing file again", existing.fileName(), "file exists", false},
    };
    QLineEdit* edit = line_edit(panel);
    for (const Case& c : cases) {
        // With everything selected, the first key replaces the old path. The status is then
        // re-evaluated for each partial path, and the checks look at the state after the last key.
        edit->selectAll();
        QTest::keyClicks(edit, c.path);
        EXPECT_EQ(panel.status_label().text(), QString(c.text)) << c.what;
        EXPECT_EQ(panel.is_usable(), c.usable) << c.what;
    }
    EXPECT_EQ(delayed.count(), 0);
    // Enter (as leaving the field) ends the edit: the owner hears at once.
    QTest::keyClick(edit, Qt::Key_Return);
    // The click on Return is handled synchronously, so the signal must already be there without an
    // event loop run.
    EXPECT_EQ(delayed.count(), 1);
    // Ending the edit must also cancel the pending delay: if its timer still ran out, a second
    // signal would arrive during this wait.
    QTest::qWait(2 * PanelOutputFile::typing_delay_ms);
    EXPECT_EQ(delayed.count(), 1);
}

TEST(OutputFilePanel, BrowsedPathIsTakenAndSignalledAtOnce) {
    QTemporaryDir dir;
    const QString chosen = dir.filePath("browsed.h5");
    QWidget* asked_with = nullptr;
    // Records the widget handed to the browse function, which is expected to be the panel itself,
    // as the parent for a dialog.
    PanelOutputFile panel([&](QWidget* parent) {
        asked_with = parent;
        return chosen;
    });
    QSignalSpy immediate(&panel, &PanelOutputFile::filepath_changed);
    QSignalSpy delayed(&panel, &PanelOutputFile::filepath_changed_delayed);
    panel.findChild<QToolButton*>()->click();
    EXPECT_EQ(asked_with, &panel);
    EXPECT_EQ(panel.filePath(), chosen);
    EXPECT_EQ(immediate.count(), 1);
    // The changed text passes through the typing delay as well.
    EXPECT_TRUE(delayed.wait(10000));
}

TEST(OutputFilePanel, CancelledBrowseChangesNothing) {
    PanelOutputFile panel(no_browse());
    panel.setFilePath("/kept.h5");
    // Created after the path was set, so it only sees what the click causes.
    QSignalSpy immediate(&panel, &PanelOutputFile::filepath_changed);
    panel.findChild<QToolButton*>()->click();
    EXPECT_EQ(panel.filePath(), "/kept.h5");
    EXPECT_EQ(immediate.count(), 0);
}

TEST(FormatByteSize, WritesThreeSignificantDigitsInTheLargestUnitBelowTheValue) {
    // The units are decimal steps of 1000, and the unit is chosen before rounding: 999999 is still
    // below 1000000, so it becomes 999.999 kB, which three significant digits write as "1e+03 kB"
    // and not as "1 MB". TB is the largest unit, so INT64_MAX, about 9.22e18, is shown as 9.22e+06
    // TB. Only the value 1 takes the singular "Byte".
    const std::map<int64_t, QString> cases = {
        {-1, "-1 Bytes"},
        {0, "0 Bytes"},
        {1, "1 Byte"},
        {2, "2 Bytes"},
        {999, "999 Bytes"},
        {1000, "1 kB"},
        {1234, "1.23 kB"},
        {999999, "1e+03 kB"},
        {1000000, "1 MB"},
        {1234567, "1.23 MB"},
        {999999999, "1e+03 MB"},
        {2500000000, "2.5 GB"},
        {1500000000000, "1.5 TB"},
        {123456789000000, "123 TB"},
        {INT64_MAX, "9.22e+06 TB"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(format_byte_size(n), text) << n;
}

TEST(FreeSpaceBar, FillsInProportionToTheFreeFraction) {
    struct Case {
        int64_t free_bytes, total_bytes;
        int value;
    };
    // The expected value is 256 times the free fraction, rounded by adding 0.5 and truncating. The
    // last row guards against overflow: 256 times INT64_MAX / 2 does not fit in 64 bits, so the
    // calculation cannot multiply in int64_t first. A total of 0 or below must give 0 without a
    // division.
    const Case cases[] = {
        {50, 100, 128},  // half free
        {0, 100, 0},     //
        {100, 100, 256}, //
        {1, 3, 85},      // 85.33 + 0.5 truncated
        {-1, -1, 0},     // no volume
        {-5, 100, 0},    // below 0 counts as 0
        {0, 0, 0},       // a volume of no bytes
        {INT64_MAX / 2, INT64_MAX, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(free_space_bar_value(c.free_bytes, c.total_bytes), c.value) << c.free_bytes << "/" << c.total_bytes;
}

TEST(FreeDiskSpacePanel, ShowsTheVolumeOfTheNearestExistingFolder) {
    QTemporaryDir dir;
    PanelFreeDiskSpace panel;
    // Nothing is shown until a reference path has been set.
    EXPECT_EQ(panel.text_label().text(), "");
    EXPECT_EQ(panel.bar().minimum(), 0);
    EXPECT_EQ(panel.bar().maximum(), 256);
    // The bar's value is the free share; inverted appearance draws it growing from the opposite
    // end.
    EXPECT_TRUE(panel.bar().invertedAppearance());

    // Three folder levels are missing here, so the search has to climb from "not/made/yet" to the
    // temporary folder.
    panel.setReferencePath(dir.filePath("not/made/yet/run.h5"));
    EXPECT_EQ(panel.reference_folder(), QFileInfo(dir.path()).absoluteFilePath());
    // Disk sizes differ between machines, so only the fixed parts of the text and the bar's range
    // are checked.
    EXPECT_TRUE(panel.text_label().text().startsWith("Disk usage: Free ")) << panel.text_label().text().toStdString();
    EXPECT_TRUE(panel.text_label().text().contains(" / "));
    EXPECT_GE(panel.bar().value(), 0);
    EXPECT_LE(panel.bar().value(), 256);
}

TEST(FreeDiskSpacePanel, ReferenceFolderOfPathsOfEveryForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    // The last path component is taken as the file name and dropped first, so the search starts at
    // "a/b".
    EXPECT_EQ(nearest_existing_folder(dir.filePath("a/b/run.h5")), dir.filePath("a/b"));
    EXPECT_EQ(nearest_existing_folder(dir.filePath("a/missing/deeper/run.h5")), dir.filePath("a"));
    // A bare file name belongs to the current folder, and so does the empty path below.
    EXPECT_EQ(nearest_existing_folder("run.h5"), QDir::currentPath());
    EXPECT_EQ(nearest_existing_folder("/run.h5"), "/");
    // A missing top-level folder is not walked past: its path is short.
    EXPECT_EQ(nearest_existing_folder("/z/run.h5"), "/z");
    EXPECT_EQ(nearest_existing_folder(""), QDir::currentPath());
}

TEST(FreeDiskSpacePanel, WalkEndsAtAMissingDriveWhoseParentIsItself) {
    // The root of a drive that is not there: nothing exists and going up
    // stays where it is.
    const auto nothing_exists = [](const QString&) { return false; };
    // Models going up in drive paths: "X:/data/run" is cut at its last slash to "X:/data". That
    // one has its last slash at index 2, and the minimum of 3 characters keeps the root as "X:/"
    // and not "X:".
    const auto parent = [](const QString& folder) {
        if (folder == "X:/") return folder;
        return folder.left(std::max(3, int(folder.lastIndexOf('/'))));
    };
    // The walk must stop once the parent equals the folder, or it would loop forever; the root is
    // then returned although it does not exist.
    EXPECT_EQ(walk_to_existing_folder("X:/data/run", nothing_exists, parent), "X:/");
    const auto only_data = [](const QString& folder) { return folder == "X:/data"; };
    // Here the walk ends earlier, at the first folder going up that exists: "X:/data/run/deep",
    // "X:/data/run", then "X:/data".
    EXPECT_EQ(walk_to_existing_folder("X:/data/run/deep", only_data, parent), "X:/data");
}

TEST(FreeDiskSpacePanel, AMissingFolderIsSaidInWordsWithAnEmptyBar) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("run"));
    struct Case {
        const char* what;
        QString path;
        bool remove_folder_after; // the folder goes away after it was chosen
    };
    const Case cases[] = {
        {"a top-level folder that is not there", "/z/run.h5", false},
        {"the folder removed after it was chosen", dir.filePath("run/run.h5"), true},
    };
    for (const Case& c : cases) {
        // A new panel for each case, so a text or bar value from the previous one cannot satisfy
        // the checks.
        PanelFreeDiskSpace panel;
        panel.setReferencePath(c.path);
        if (c.remove_folder_after) {
            // Shows that the folder was found at first, so the later message can only come from
            // its removal.
            ASSERT_TRUE(panel.text_label().text().startsWith("Disk usage: Free ")) << c.what;
            ASSERT_TRUE(QDir(dir.filePath("run")).removeRecursively()) << c.what;
            // The panel keeps the folder it chose: a refresh reports that folder as missing and
            // does not climb to the parent, which still exists.
            panel.refresh();
        }
        EXPECT_EQ(panel.text_label().text(), "Disk usage: folder does not exist") << c.what;
        EXPECT_EQ(panel.bar().value(), 0) << c.what;
    }
}

TEST(FreeDiskSpacePanel, RefreshIntervalStartsStopsOrKeepsTheTimer) {
    PanelFreeDiskSpace panel;
    EXPECT_FALSE(panel.refresh_timer().isActive());
    panel.set_refresh_interval(7000);
    EXPECT_TRUE(panel.refresh_timer().isActive());
    EXPECT_EQ(panel.refresh_timer().interval(), 7000);
    // A negative interval changes nothing: the timer stays active with its 7000 ms.
    panel.set_refresh_interval(-1);
    EXPECT_TRUE(panel.refresh_timer().isActive());
    EXPECT_EQ(panel.refresh_timer().interval(), 7000);
    // Zero stops the timer, unlike a QTimer interval of 0, which would fire on every pass of the
    // event loop.
    panel.set_refresh_interval(0);
    EXPECT_FALSE(panel.refresh_timer().isActive());
}

} // namespace
