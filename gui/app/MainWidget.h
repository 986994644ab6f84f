#pragma once
// The program's main window: the device tool bar, the tabs, device events
// turned into the controls' state, single measurements and sequences gated
// by the Counter, the image windows and an ordered shut-down.

#include "app/Counter.h"
#include "app/PersistentGeometry.h"
#include "image/PipeImage2d.h"
#include "script/iScriptHost.h"
#include "tdc/HEvent.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>

class AppMediator;
class CamTemperatures;
class DevStateLED;
class MainWidgetJS;
class MainWidgetMenuBar;
class PanelCamera;
class PanelExposureAndFrames;
class PanelHDF5CamStream;
class PanelNewImage;
class QAction;
class QLabel;
class QTabWidget;
class ScriptCameraLink;

class MainWidget : public QMainWindow, public iHEventAcceptor, public PersistentGeometry, public iScriptHost {
    Q_OBJECT
public:
    explicit MainWidget(QWidget* parent = nullptr);
    ~MainWidget() override;

    bool is_connected() const override;
    void set_connected(bool want) override;

    // Both read and write the keys prefix + "_geometry" and prefix + "_state".
    void restore_window_state(const QString& prefix, QMainWindow* window);
    void store_window_state(const QString& prefix, const QByteArray& geometry, const QByteArray& state);

    AppMediator* mediator() const { return mediator_; }
    const Counter& counter() const { return *counter_; }
    bool autorun() const { return autorun_; }
    QAction* initialize_action() const { return initialize_; }
    // Start Single Measurement, Start Measurement Autorun, Stop Measurement
    // Sequence, Abort Measurement.
    const std::array<QAction*, 4>& measurement_actions() const { return measurement_actions_; }
    const DevStateLED& lamp() const { return *lamp_; }
    const QLabel& status_label() const { return *status_label_; }
    QSize sizeHint() const override;
    const PanelExposureAndFrames& exposure_frames_panel() const { return *exposure_frames_; }
    PanelNewImage* new_image_panel() const { return panel_2d_; }
    PanelCamera* camera_panel() const { return panel_camera_; }
    CamTemperatures* temperatures_window() const { return temperatures_; }
    MainWidgetJS* script_object() const { return script_object_; }
    // Holds the start script.
    MainWidgetMenuBar* menu_bar() const { return menu_bar_.get(); }
    PanelHDF5CamStream* recording_panel() const { return panel_hdf5_; }

signals:
    void before_start_of_meas();

public slots:
    void cmd(pHEvent event);
    void so_new_img2d(PipeImage2dParamsPOD pod) override;
    void try_to_start() override;
    void try_to_start_n() override;
    void try_to_stop();
    void try_to_abort();

private slots:
    void draw_finish_reaction();
    void counter_zero_reaction();
    void slot_image_window_geometry_when_closing(QByteArray geometry, QByteArray state);
    void so_new_hwroi_img();
    void so_new_blob_survey_img_srm();
    void so_new_img_srm();
    void postStartup();
    void on_startscript_changed(QString text);
    // Opens the temperatures window, or shows the one already open.
    void slot_show_temperatures();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    void on_camera_roi_changed(const HEventCameraROIChanged& event) override;
    void on_init_failed(const HEventInitFailed& event) override;
    void on_deinitializing(const HEventDeinitializing& event) override;
    void on_initializing(const HEventInitializing& event) override;
    void on_idle(const HEventIdle& event) override;
    void on_measurement_finished(const HEventMeasurementFinished& event) override;
    void on_measurement_started(const HEventMeasurementStarted& event) override;
    void on_disconnected(const HEventDisconnected& event) override;
    void on_connected(const HEventConnected& event) override;
    void on_error(const HEventError& event) override;

private:
    void create_tool_bar();
    void open_wide_enough_for_the_tool_bar();
    void make_connections();
    void set_measurement_controls_enabled(bool enabled);
    // before_start_of_meas, when a device is there to take the settings.
    void announce_start();
    std::unique_ptr<class QSettings> fresh_store() const;
    // 0 the hardware region, 1 its blobs, 2 its blobs upscaled.
    void open_camera_image(int kind);

    QTabWidget* tabs_;
    QAction* initialize_ = nullptr;
    std::array<QAction*, 4> measurement_actions_{};
    DevStateLED* lamp_;
    PanelExposureAndFrames* exposure_frames_ = nullptr;
    QLabel* status_label_;
    std::unique_ptr<MainWidgetMenuBar> menu_bar_;
    const int acquisition_time_ = 1000; // ms, for every start
    AppMediator* mediator_ = nullptr;
    bool autorun_ = false;
    Counter* counter_;
    PanelNewImage* panel_2d_ = nullptr;
    // Never shown; it keeps its own settings.
    std::unique_ptr<PanelNewImage> panel_hidden_;
    PanelCamera* panel_camera_ = nullptr;
    // The hardware region of the last camera image requested.
    std::array<uint32_t, 4> hw_roi_{}; // xmin, xsize, ymin, ysize
    // Deletes itself on close; null until shown and after it is gone.
    CamTemperatures* temperatures_ = nullptr;
    // What the script object reaches the camera page through.
    std::unique_ptr<ScriptCameraLink> script_camera_;
    MainWidgetJS* script_object_ = nullptr;
    bool post_startup_seen_ = false;
    PanelHDF5CamStream* panel_hdf5_ = nullptr;
};
