// The menu bar: its commands in order, entries that follow the connection
// and the factory files of the working folder, commands passed on as
// signals, the start-script editor and the file viewer's windows.

#include "MenuFixture.h"

#include "hdf5/PanelHDF5Input.h"
#include "script/DlgEditScript.h"

#include "gui/hdf5_input/H5FileBuilder.h"
#include "gui/support/WorkingFolder.h"
#include "gui/window/ModalAnswer.h"

#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

// Resources of a static library are registered by hand.
static void init_main_window_icons() { Q_INIT_RESOURCE(main_window); }

namespace {

// "" for no icon, else the resource picture it shows.
QString icon_name(const QAction* action) {
    if (action->icon().isNull()) return QString();
    const QImage shown = action->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    for (const char* name : {"disconnected", "connected", "start1", "startn"}) {
        const QImage picture = QImage(QString(":/rsrc/%1.png").arg(name)).convertToFormat(QImage::Format_ARGB32);
        if (!picture.isNull() && shown == picture) return name;
    }
    return "?";
}

// One line per menu: "&File: Open &HDF5 | -- | &Quit", icons in brackets.
QStringList describe(QMainWindow& window) {
    QStringList menus;
    for (QAction* top : window.menuBar()->actions()) {
        QStringList entries;
        for (QAction* action : top->menu()->actions()) {
            if (action->isSeparator()) {
                entries << "--";
                continue;
            }
            const QString icon = icon_name(action);
            entries << (icon.isEmpty() ? action->text() : action->text() + " [" + icon + "]");
        }
        menus << top->text() + ": " + entries.join(" | ");
    }
    return menus;
}

const char* const measurement_and_restore_entries[] = {
    "Start Single &Measurement",
    "Start Measurement &Autorun",
    "Restore CMOS parameters from ini file",
    "Restore Factory CMOS parameters (normal mode)",
    "Restore Factory CMOS parameters (blob mode)",
};

TEST_F(MenuTest, MenusHoldEveryCommandInOrder) {
    init_main_window_icons();
    EXPECT_EQ(describe(*main_window),
              (QStringList{
                  "&File: Open &HDF5 | -- | &Quit",
                  "&Device: &Initialize [disconnected] | Start Single &Measurement [start1] | "
                  "Start Measurement &Autorun [startn] | -- | Restore CMOS parameters from ini file | "
                  "Restore Factory CMOS parameters (normal mode) | Restore Factory CMOS parameters (blob mode) | "
                  "-- | Show Temperatures",
                  "&Config: Edit &Startup Script",
                  "&About: About &Tessel2Vantorix | About &Qt | About &Licenses",
              }));
    const QList<QKeySequence> open_keys = QKeySequence::keyBindings(QKeySequence::Open);
    ASSERT_FALSE(open_keys.isEmpty());
    EXPECT_EQ(action("Open &HDF5")->shortcuts(), open_keys);
    // The actions belong to the main window, the menu object has none.
    EXPECT_EQ(action("&Quit")->parent(), main_window.get());
    EXPECT_EQ(menu->parent(), nullptr);
}

// Each step changes the folder's factory files, then tells the menu the
// connection state; the five entries are then enabled as given (measurement,
// autorun, ini, normal, blob).
TEST_F(MenuTest, EntriesFollowTheConnectionAndTheFactoryFilesOfTheWorkingFolder) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.write("factory_normal.cfg", "analog_gain=19"));
    ASSERT_TRUE(folder.write("factory_blob.cfg", "dif_min_top=4"));
    // A fresh menu, made with both files present, starts disconnected.
    menu.reset();
    main_window = std::make_unique<QMainWindow>();
    mediator = new AppMediator(main_window.get());
    menu = std::make_unique<MainWidgetMenuBar>(main_window.get(), mediator);

    struct Step {
        const char* what;
        std::function<void()> change;
        int connected; // -1: no call
        const char* enabled;
    };
    const Step steps[] = {
        {"at start", nullptr, -1, "off off off off off"},
        {"connected with both files", nullptr, 1, "on on on on on"},
        {"blob file gone", [&] { folder.remove("factory_blob.cfg"); }, 1, "on on on on off"},
        {"normal file gone too", [&] { folder.remove("factory_normal.cfg"); }, 1, "on on on off off"},
        {"blob file back", [&] { folder.write("factory_blob.cfg", "dif_min_top=4"); }, 1, "on on on off on"},
        {"disconnected", nullptr, 0, "off off off off off"},
        {"normal file back while disconnected", [&] { folder.write("factory_normal.cfg", "x=1"); }, 0,
         "off off off off off"},
        {"connected again", nullptr, 1, "on on on on on"},
    };
    for (const Step& step : steps) {
        if (step.change) step.change();
        if (step.connected >= 0) menu->set_dev_connected(step.connected == 1);
        QStringList enabled;
        for (const char* text : measurement_and_restore_entries)
            enabled << (action(text)->isEnabled() ? "on" : "off");
        EXPECT_EQ(enabled.join(" ").toStdString(), step.enabled) << step.what;
        EXPECT_TRUE(action("&Initialize")->isEnabled()) << step.what;
        EXPECT_EQ(action("&Initialize")->text(), "&Initialize") << step.what;
    }
}

TEST_F(MenuTest, BlobFactoryEntryShowsOnlyForBlobCapableDevices) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.write("factory_blob.cfg", "dif_min_top=4"));
    QAction* blob = action("Restore Factory CMOS parameters (blob mode)");
    EXPECT_TRUE(blob->isVisible());
    menu->set_blob_factory_visible(false);
    menu->set_dev_connected(true);
    EXPECT_FALSE(blob->isVisible());
    EXPECT_TRUE(action("Restore Factory CMOS parameters (normal mode)")->isVisible());
    menu->set_blob_factory_visible(true);
    EXPECT_TRUE(blob->isVisible());
    EXPECT_TRUE(blob->isEnabled());
}

TEST_F(MenuTest, DeviceCommandsBecomeSignalsOneEach) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.write("factory_normal.cfg", "analog_gain=19"));
    ASSERT_TRUE(folder.write("factory_blob.cfg", "dif_min_top=4"));
    menu->set_dev_connected(true);

    const struct {
        const char* action;
        const char* signal;
    } commands[] = {
        {"&Quit", SIGNAL(sig_quit())},
        {"&Initialize", SIGNAL(sig_dev_connect())},
        {"Start Single &Measurement", SIGNAL(sig_dev_start_meas())},
        {"Start Measurement &Autorun", SIGNAL(sig_dev_start_meas_sequence())},
        {"Restore CMOS parameters from ini file", SIGNAL(sig_restore_cmos_ini())},
        {"Restore Factory CMOS parameters (normal mode)", SIGNAL(sig_restore_cmos_factory_normalmode())},
        {"Restore Factory CMOS parameters (blob mode)", SIGNAL(sig_restore_cmos_factory_blobmode())},
        {"Show Temperatures", SIGNAL(sig_show_temperatures())},
    };
    for (const auto& command : commands) {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& any : commands) spies.push_back(std::make_unique<QSignalSpy>(menu.get(), any.signal));
        QSignalSpy script(menu.get(), &MainWidgetMenuBar::sig_startscript_changed);
        action(command.action)->trigger();
        for (size_t i = 0; i < spies.size(); ++i)
            EXPECT_EQ(spies[i]->count(), commands[i].signal == command.signal ? 1 : 0)
                << command.action << " -> " << commands[i].signal;
        EXPECT_EQ(script.count(), 0) << command.action;
    }
}

// Runs the editor from the menu; the answer sees it and closes it.
void edit_start_script(QMainWindow& window, const std::function<void(DlgEditScript&)>& answer) {
    ModalAnswer modal([&](QWidget* widget) {
        auto* editor = qobject_cast<DlgEditScript*>(widget);
        if (!editor) {
            widget->close();
            return;
        }
        answer(*editor);
    });
    menu_action(window, "Edit &Startup Script")->trigger();
    EXPECT_EQ(modal.answered, 1);
}

TEST_F(MenuTest, StartScriptEditorEmitsTheScriptWhetherAcceptedOrCancelled) {
    menu->set_start_script("connect();");
    QSignalSpy changed(menu.get(), &MainWidgetMenuBar::sig_startscript_changed);
    const struct {
        const char* what;
        const char* typed;
        bool accept;
        const char* shown;
        const char* script;
    } edits[] = {
        {"accepted", "start_single();", true, "connect();", "start_single();"},
        {"cancelled", "disconnect();", false, "start_single();", "start_single();"},
        {"accepted empty", "", true, "start_single();", ""},
    };
    for (const auto& edit : edits) {
        changed.clear();
        QString title, shown;
        QWidget* parent = nullptr;
        edit_start_script(*main_window, [&](DlgEditScript& editor) {
            title = editor.windowTitle();
            parent = editor.parentWidget();
            auto* field = editor.findChild<QPlainTextEdit*>();
            shown = field->toPlainText();
            field->setPlainText(edit.typed);
            edit.accept ? editor.accept() : editor.reject();
        });
        EXPECT_EQ(title, "DldTessel2: Edit Startup Script") << edit.what;
        EXPECT_EQ(parent, main_window.get()) << edit.what;
        EXPECT_EQ(shown, edit.shown) << edit.what;
        EXPECT_EQ(menu->start_script(), edit.script) << edit.what;
        ASSERT_EQ(changed.count(), 1) << edit.what;
        EXPECT_EQ(changed[0][0].toString(), edit.script) << edit.what;
    }
    // The editor is gone once the signal is out.
    EXPECT_TRUE(main_window->findChildren<DlgEditScript*>().isEmpty());
}

class OpenHdf5Test : public MenuTest {
protected:
    void TearDown() override {
        for (PanelHDF5Input* reader : top_level_windows<PanelHDF5Input>()) delete reader;
        MenuTest::TearDown();
    }

    // Picks `path` in the open dialog, or cancels it for an empty path; the
    // dialog's caption and filter are kept.
    void open_from_menu(const QString& path) {
        ModalAnswer modal([&](QWidget* widget) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog) {
                widget->close();
                return;
            }
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
            }
        });
        action("Open &HDF5")->trigger();
        EXPECT_EQ(modal.answered, 1);
    }

    QString caption;
    QStringList filters;
};

TEST_F(OpenHdf5Test, CancellingTheDialogOpensNoWindow) {
    open_from_menu(QString());
    EXPECT_EQ(caption, "Open HDF5 file");
    // A recording named without ".h5" is still offered.
    EXPECT_EQ(filters, (QStringList{"HDF5 files (*.h5)", "All files (*)"}));
    EXPECT_TRUE(top_level_windows<PanelHDF5Input>().empty());
}

TEST_F(OpenHdf5Test, EachOpenGivesAnIndependentWindowThatDoesNotKeepTheProgramRunning) {
    WorkingFolder folder;
    const QString path = folder.path("run.h5");
    ASSERT_TRUE(h5test::StandardRecording().write(path.toStdString()));
    // The window follows the file's check, which runs in a child process.
    open_from_menu(path);
    ASSERT_TRUE(QTest::qWaitFor([] { return top_level_windows<PanelHDF5Input>().size() == 1; }, 60000));
    open_from_menu(path);
    ASSERT_TRUE(QTest::qWaitFor([] { return top_level_windows<PanelHDF5Input>().size() == 2; }, 60000));
    const auto readers = top_level_windows<PanelHDF5Input>();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_NE(readers[0], readers[1]);
    for (PanelHDF5Input* reader : readers) {
        EXPECT_EQ(reader->parent(), nullptr);
        EXPECT_TRUE(reader->isVisible());
        EXPECT_FALSE(reader->testAttribute(Qt::WA_QuitOnClose));
    }
    // A reader window goes away when it is closed; the other stays.
    QPointer<PanelHDF5Input> first = readers[0];
    QPointer<PanelHDF5Input> second = readers[1];
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 20000));
    ASSERT_EQ(top_level_windows<PanelHDF5Input>().size(), 1u);

    // With a reader still open, closing the main window ends the event loop
    // (and the toolkit closes the reader on the way out); a reader that
    // counted for quitting would keep the loop running until the guard ends
    // it.
    main_window->show();
    QTimer::singleShot(0, main_window.get(), [&] { main_window->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 20000));
}

} // namespace
