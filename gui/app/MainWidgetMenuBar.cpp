/*
 * Creates the main window's menus and reports most choices as signals, which the main window
 * connects to the device and the camera panel. Opening a recording, the about boxes and editing
 * the start script are handled here. The class also holds the text of the start script: the main
 * window sets it after loading, reads it for the first run and stores it when
 * sig_startscript_changed arrives. set_dev_connected() switches the entries that need a device.
 */
#include "app/MainWidgetMenuBar.h"

#include "app/AboutDialog.h"
#include "app/AboutLicensesDlg.h"
#include "hdf5/PanelHDF5Input.h"
#include "script/DlgEditScript.h"
#include "script/MainWidgetJS.h"
#include "shell/AppMediator.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// All actions are made before the menus are filled and the signals connected, since both steps use
// the pointers. Several entries repeat tool bar buttons but are separate QAction objects, so their
// enabled state has to be set here as well.
MainWidgetMenuBar::MainWidgetMenuBar(QMainWindow* main_window, AppMediator* mediator)
    : main_window_(main_window), mediator_(mediator) {
    open_hdf5_ = add_action(QStringLiteral("Open &HDF5"));
    // Takes the platform's standard keys for opening a file, which may be more than one.
    open_hdf5_->setShortcuts(QKeySequence::Open);
    quit_ = add_action(QStringLiteral("&Quit"));
    initialize_ = add_action(QStringLiteral("&Initialize"), QStringLiteral(":/rsrc/disconnected.png"));
    start_meas_ = add_action(QStringLiteral("Start Single &Measurement"), QStringLiteral(":/rsrc/start1.png"));
    start_meas_sequence_ =
        add_action(QStringLiteral("Start Measurement &Autorun"), QStringLiteral(":/rsrc/startn.png"));
    restore_ini_ = add_action(QStringLiteral("Restore CMOS parameters from ini file"));
    restore_factory_normal_ = add_action(QStringLiteral("Restore Factory CMOS parameters (normal mode)"));
    restore_factory_blob_ = add_action(QStringLiteral("Restore Factory CMOS parameters (blob mode)"));
    show_temperatures_ = add_action(QStringLiteral("Show Temperatures"));
    edit_start_script_ = add_action(QStringLiteral("Edit &Startup Script"));
    about_ = add_action(QStringLiteral("About &Tessel2Vantorix"));
    about_qt_ = add_action(QStringLiteral("About &Qt"));
    about_licenses_ = add_action(QStringLiteral("About &Licenses"));

    QMenuBar* bar = main_window_->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(open_hdf5_);
    file->addSeparator();
    file->addAction(quit_);
    QMenu* device = bar->addMenu(QStringLiteral("&Device"));
    device->addAction(initialize_);
    device->addAction(start_meas_);
    device->addAction(start_meas_sequence_);
    device->addSeparator();
    device->addAction(restore_ini_);
    device->addAction(restore_factory_normal_);
    device->addAction(restore_factory_blob_);
    device->addSeparator();
    device->addAction(show_temperatures_);
    QMenu* config = bar->addMenu(QStringLiteral("&Config"));
    config->addAction(edit_start_script_);
    QMenu* about = bar->addMenu(QStringLiteral("&About"));
    about->addAction(about_);
    about->addAction(about_qt_);
    about->addAction(about_licenses_);

    connect(open_hdf5_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_file_open_hdf5);
    connect(quit_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_quit);
    connect(initialize_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_dev_connect);
    connect(start_meas_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_dev_start_meas);
    connect(start_meas_sequence_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_dev_start_meas_sequence);
    // A signal connected straight to a signal: the choice is passed on without a slot of its own.
    connect(show_temperatures_, &QAction::triggered, this, &MainWidgetMenuBar::sig_show_temperatures);
    connect(about_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_show_about_dialog);
    connect(about_qt_, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(edit_start_script_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_startscript);
    connect(restore_ini_, &QAction::triggered, this, &MainWidgetMenuBar::sig_restore_cmos_ini);
    connect(restore_factory_normal_, &QAction::triggered, this,
            &MainWidgetMenuBar::sig_restore_cmos_factory_normalmode);
    connect(restore_factory_blob_, &QAction::triggered, this, &MainWidgetMenuBar::sig_restore_cmos_factory_blobmode);
    connect(about_licenses_, &QAction::triggered, this, &MainWidgetMenuBar::_slot_show_licenses);

    // Begins as disconnected. Initialize, the temperatures, the script editor and the file and
    // about entries stay usable.
    set_dev_connected(false);
}

QAction* MainWidgetMenuBar::add_action(const QString& text, const QString& icon) {
    // Children of the main window, so they live as long as its menus.
    return icon.isEmpty() ? new QAction(text, main_window_) : new QAction(QIcon(icon), text, main_window_);
}

// First sets all device entries alike, then switches off a factory entry whose file is missing, so
// the file tests have to come last. Connected, with only factory_normal.cfg present, the normal
// mode entry is enabled and the blob mode entry is not. The relative names are looked up in the
// working folder.
void MainWidgetMenuBar::set_dev_connected(bool connected) {
    for (QAction* action :
         {start_meas_, start_meas_sequence_, restore_ini_, restore_factory_blob_, restore_factory_normal_})
        action->setEnabled(connected);
    // Looked up at every call: the working folder or its files may change.
    if (!QFileInfo::exists(QStringLiteral("factory_normal.cfg"))) restore_factory_normal_->setEnabled(false);
    if (!QFileInfo::exists(QStringLiteral("factory_blob.cfg"))) restore_factory_blob_->setEnabled(false);
}

// Visibility is independent of the enabled state: a device without blob support hides the entry,
// whether or not its file exists.
void MainWidgetMenuBar::set_blob_factory_visible(bool visible) { restore_factory_blob_->setVisible(visible); }

void MainWidgetMenuBar::_slot_file_open_hdf5() {
    // A recording is named as the user typed it, with or without ".h5": all
    // files are offered as well, so that it can be opened.
    const QString path = mediator_->fileDlgHelper()->getOpenFileName(
        main_window_, QStringLiteral("Open HDF5 file"), QStringLiteral("HDF5 files (*.h5);;All files (*)"));
    // An empty path means that the user cancelled the dialog.
    if (path.isEmpty()) return;
    open_recording_viewer(mediator_, path, main_window_);
}

void MainWidgetMenuBar::_slot_quit() { emit sig_quit(); }
void MainWidgetMenuBar::_slot_dev_connect() { emit sig_dev_connect(); }
void MainWidgetMenuBar::_slot_dev_start_meas() { emit sig_dev_start_meas(); }
void MainWidgetMenuBar::_slot_dev_start_meas_sequence() { emit sig_dev_start_meas_sequence(); }

void MainWidgetMenuBar::_slot_show_about_dialog() {
    // Shown without blocking, so the box has to outlive this method; it deletes itself when
    // closed. Each choice of the entry opens another one.
    auto* box = new AboutDialog(main_window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void MainWidgetMenuBar::_slot_show_licenses() {
    // Made without a parent, unlike the about box, so only closing it deletes it.
    auto* licences = new AboutLicensesDlg;
    licences->setAttribute(Qt::WA_DeleteOnClose);
    licences->show();
}

// exec() blocks until the editor is closed, and the inner block destroys the dialog before the
// signal goes out. The property and function names of the script object are added for
// highlighting. An accepted text replaces start_script_ for storing, but is not run here.
void MainWidgetMenuBar::_slot_startscript() {
    {
        DlgEditScript editor(QStringLiteral("DldTessel2: Edit Startup Script"), start_script_, main_window_);
        editor.add_highlight_words(MainWidgetJS::property_names());
        editor.add_highlight_words(MainWidgetJS::function_names());
        if (editor.exec() == QDialog::Accepted) start_script_ = editor.text();
    }
    // A cancelled edit stores the unchanged text again.
    emit sig_startscript_changed(start_script_);
}
