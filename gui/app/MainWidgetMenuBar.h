#pragma once
// The main window's menus: every command of the program, the start script
// and its editor, the file viewer and the about boxes. Device commands go to
// the main window as signals.

#include <QObject>
#include <QString>

class AppMediator;
class QAction;
class QMainWindow;

class MainWidgetMenuBar : public QObject {
    Q_OBJECT
public:
    MainWidgetMenuBar(QMainWindow* main_window, AppMediator* mediator);

    // Measurements and restores follow the connection; a factory restore
    // also needs its file in the working folder.
    void set_dev_connected(bool connected);
    void set_blob_factory_visible(bool visible);

    const QString& start_script() const { return start_script_; }
    void set_start_script(const QString& text) { start_script_ = text; }

signals:
    void sig_dev_connect();
    void sig_dev_start_meas();
    void sig_dev_start_meas_sequence();
    void sig_quit();
    void sig_startscript_changed(QString text);
    void sig_restore_cmos_ini();
    void sig_restore_cmos_factory_normalmode();
    void sig_restore_cmos_factory_blobmode();
    void sig_show_temperatures();

private slots:
    void _slot_file_open_hdf5();
    void _slot_quit();
    void _slot_dev_connect();
    void _slot_dev_start_meas();
    void _slot_dev_start_meas_sequence();
    void _slot_show_about_dialog();
    void _slot_show_licenses();
    void _slot_startscript();

private:
    QAction* add_action(const QString& text, const QString& icon = QString());

    QMainWindow* main_window_;
    AppMediator* mediator_;
    QString start_script_;
    QAction* open_hdf5_;
    QAction* quit_;
    QAction* initialize_;
    QAction* start_meas_;
    QAction* start_meas_sequence_;
    QAction* restore_ini_;
    QAction* restore_factory_normal_;
    QAction* restore_factory_blob_;
    QAction* show_temperatures_;
    QAction* edit_start_script_;
    QAction* about_;
    QAction* about_qt_;
    QAction* about_licenses_;
};
