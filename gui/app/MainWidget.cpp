/*
 * Builds the main window and turns reports from the device, the panels, the menu and scripts into
 * control states and measurement starts. Device events arrive queued in cmd(), which passes them
 * to the on_... handlers. A start first lets the camera panel apply its settings, then goes to
 * Tdc; the Counter collects the reports of the device and the image windows, and at zero
 * counter_zero_reaction() rearms it and, in autorun, starts again. Image requests from the panels
 * end in so_new_img2d(), which adds a participant. Closing saves the settings before it
 * disconnects the device.
 */
#include "app/MainWidget.h"

#include "app/DevStateLED.h"
#include "app/MainWidgetMenuBar.h"
#include "app/ScriptCameraLink.h"
#include "app/UsedMemIndicator.h"
#include "camera/CamTemperatures.h"
#include "camera/PanelCamera.h"
#include "camera/PanelCameraConfig.h"
#include "hdf5/PanelHDF5CamStream.h"
#include "image/DataMetaTypes.h"
#include "image/ImageWindow.h"
#include "image/PanelNewImage.h"
#include "script/MainWidgetJS.h"
#include "script/ScriptRun.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "utilities/PanelExposureAndFrames.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QGuiApplication>
#include <QScreen>

// Resources of a static library are registered by hand.
static void init_main_window_resources() { Q_INIT_RESOURCE(main_window); }

namespace {

// All image windows share this prefix, so the one closed last decides where the next one opens.
const QString image_window_prefix = QStringLiteral("config/image_window");
const QString start_script_key = QStringLiteral("config/start_script");

// The numbers are the datasource values that camera_image_params() sets: 1 for the blob images, 2
// for the raw hardware region. Other values get the plain title.
QString image_window_title(int datasource) {
    switch (datasource) {
    case 1: return QStringLiteral("Image (Blobs)");
    case 2: return QStringLiteral("Image (Raw)");
    default: return QStringLiteral("Image");
    }
}

} // namespace

// The order of the steps matters. The mediator comes first because the tool bar, the menu bar and
// the panels take it or its Tdc. The panels must exist before they are registered, and be
// registered before load_settings() so that it reaches them. The window is widened last, when the
// tool bar is complete and a saved geometry has been applied.
MainWidget::MainWidget(QWidget* parent)
    : QMainWindow(parent),
      PersistentGeometry(this),
      tabs_(new QTabWidget(this)),
      lamp_(new DevStateLED(this)),
      status_label_(new QLabel(this)),
      counter_(new Counter(this)) {
    // Must run before the first ":/rsrc/" icon is made, or the icons would come out empty.
    init_main_window_resources();
    // Queued signals carry these between threads.
    qRegisterMetaType<StatData>("StatData");
    qRegisterMetaType<pData>("pData");
    qRegisterMetaType<pHEvent>("pHEvent");
    qRegisterMetaType<PipeImage2dParamsPOD>("PipeImage2dParamsPOD");
    qRegisterMetaType<Temperatures>("Temperatures");

    setWindowTitle(QStringLiteral("Tessel2Vantorix"));
    mediator_ = new AppMediator(this);

    initialize_ = new QAction(QIcon(QStringLiteral(":/rsrc/disconnected.png")), QStringLiteral("&Initialize"), this);
    // make_connections() picks these by index, so a new order here needs the same change there.
    measurement_actions_ = {
        new QAction(QIcon(QStringLiteral(":/rsrc/start1.png")), QStringLiteral("Start Single &Measurement"), this),
        new QAction(QIcon(QStringLiteral(":/rsrc/startn.png")), QStringLiteral("Start Measurement &Autorun"), this),
        new QAction(QIcon(QStringLiteral(":/rsrc/stop.png")), QStringLiteral("Stop Measurement Sequence"), this),
        new QAction(QIcon(QStringLiteral(":/rsrc/abort.png")), QStringLiteral("Abort Measurement"), this),
    };
    create_tool_bar();

    menu_bar_ = std::make_unique<MainWidgetMenuBar>(this, mediator_);

    tabs_->setUsesScrollButtons(false);
    panel_camera_ = new PanelCamera(mediator_->tdc(), tabs_);
    tabs_->addTab(panel_camera_, QStringLiteral("Camera"));
    panel_2d_ = new PanelNewImage(tabs_);
    tabs_->addTab(panel_2d_, QStringLiteral("2D Buffers"));
    // It has no parent and is not added to a tab, so the unique_ptr is its only owner. It is still
    // registered and connected like the visible panel.
    panel_hidden_ = std::make_unique<PanelNewImage>();
    panel_hdf5_ = new PanelHDF5CamStream(mediator_, tabs_);
    tabs_->addTab(panel_hdf5_, QStringLiteral("Stream HDF5"));
    panel_2d_->set_create_enabled(false);

    // Load and save order: the camera panel follows the hidden panel; the
    // recording panel comes last.
    mediator_->register_persistence(panel_2d_, QStringLiteral("image2d/"));
    mediator_->register_persistence(panel_hidden_.get(), QStringLiteral("image2up/"));
    mediator_->register_persistence(panel_camera_, QString());
    mediator_->register_persistence(panel_hdf5_, QStringLiteral("hdf5_cam_stream/"));

    mediator_->load_settings();
    menu_bar_->set_start_script(fresh_store()->value(start_script_key, QString()).toString());
    load_geometry(fresh_store().get(), QString());

    setCentralWidget(tabs_);
    make_connections();
    script_camera_ = std::make_unique<ScriptCameraLink>(*panel_camera_);
    script_object_ = new MainWidgetJS(*this, *script_camera_, this);
    // The start, stop and exposure controls stay off until an event handler turns them on.
    set_measurement_controls_enabled(false);
    open_wide_enough_for_the_tool_bar();
}

void MainWidget::open_wide_enough_for_the_tool_bar() {
    // A saved geometry is the user's choice.
    if (testAttribute(Qt::WA_Resized)) return;
    // Qt opens a window at most two thirds of the screen wide; the tool
    // bar's read-outs may take more of it, never more than the screen has.
    adjustSize();
    // The hint is capped by the screen: with a hint of 1500 and 1366 pixels available, the window
    // becomes 1366 wide. Without any screen the hint is used as it is.
    const QScreen* shown_on = screen() ? screen() : QGuiApplication::primaryScreen();
    const int room = shown_on ? shown_on->availableGeometry().width() : sizeHint().width();
    if (width() < sizeHint().width()) resize(std::min(sizeHint().width(), room), height());
}

// The temperatures window has no parent but reaches the controller through
// the mediator, so it must not outlive this window.
MainWidget::~MainWidget() { delete temperatures_; }

// Each caller gets its own QSettings object on the mediator's organisation and application names.
// Those who write call sync(), so that the values are stored at once.
std::unique_ptr<QSettings> MainWidget::fresh_store() const {
    return std::make_unique<QSettings>(mediator_->organisation(), mediator_->application());
}

QSize MainWidget::sizeHint() const {
    // Opened without a saved geometry, the window is as wide as the tool bar
    // with the widest values the exposure and frame boxes can show, so
    // that a value typed or loaded later pushes no read-out into the
    // overflow menu.
    const QSize hint = QMainWindow::sizeHint();
    // Adds only what the boxes could still grow: with a widest width of 300 and a present hint of
    // 220, the window hint grows by 80. A negative difference counts as 0, so the hint never falls
    // below the one from QMainWindow.
    const int growth = exposure_frames_->widest_width() - exposure_frames_->sizeHint().width();
    return QSize(hint.width() + std::max(growth, 0), hint.height());
}

// Needs mediator_ and the actions to exist already. It also creates exposure_frames_, which
// sizeHint(), make_connections() and set_measurement_controls_enabled() use without a null test.
void MainWidget::create_tool_bar() {
    exposure_frames_ = new PanelExposureAndFrames(this);
    auto* bar = new QToolBar(QStringLiteral("Device Control Panel"), this);
    // QMainWindow recognises tool bars by object name when it saves and restores its state, so
    // this name has to stay the same between versions.
    bar->setObjectName(QStringLiteral("device_control_panel"));
    bar->setFloatable(false);
    bar->setMovable(false);
    // With its toggle action disabled, the bar cannot be hidden from the window's context menu.
    bar->toggleViewAction()->setEnabled(false);
    bar->addAction(initialize_);
    for (QAction* action : measurement_actions_) bar->addAction(action);
    bar->addWidget(lamp_);
    bar->addSeparator();
    bar->addWidget(exposure_frames_);
    bar->addSeparator();
    auto* used_mem = new UsedMemIndicator(bar);
    connect(mediator_->tdc(), &Tdc::used_mem_value, used_mem, &UsedMemIndicator::feedValue);
    bar->addWidget(used_mem);
    bar->addSeparator();
    // The state text comes and goes; the room for its longest form is kept
    // from the start, so that the window opens wide enough for it and a
    // state shown later does not push it into the overflow menu.
    status_label_->setMinimumWidth(
        status_label_->fontMetrics().horizontalAdvance(QStringLiteral("deinitializing...")) +
        2 * status_label_->margin());
    bar->addWidget(status_label_);
    bar->addSeparator();
    addToolBar(bar);
}

// Runs once, from the constructor, after all panels, actions and the menu bar have been made. Tool
// bar buttons and menu entries lead to the same slots, so both ways of starting a measurement
// behave alike.
void MainWidget::make_connections() {
    Tdc* tdc = mediator_->tdc();
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_quit, this, &MainWidget::close);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_dev_connect, tdc, &Tdc::connection_requested);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_dev_start_meas, this, &MainWidget::try_to_start);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_dev_start_meas_sequence, this, &MainWidget::try_to_start_n);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_startscript_changed, this, &MainWidget::on_startscript_changed);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_restore_cmos_ini, panel_camera_,
            &PanelCamera::slot_restore_cmos_ini);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_restore_cmos_factory_normalmode, panel_camera_,
            &PanelCamera::slot_restore_cmos_factory_normalmode);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_restore_cmos_factory_blobmode, panel_camera_,
            &PanelCamera::slot_restore_cmos_factory_blobmode);
    connect(menu_bar_.get(), &MainWidgetMenuBar::sig_show_temperatures, this, &MainWidget::slot_show_temperatures);
    connect(initialize_, &QAction::triggered, tdc, &Tdc::connection_requested);
    connect(measurement_actions_[0], &QAction::triggered, this, &MainWidget::try_to_start);
    connect(measurement_actions_[1], &QAction::triggered, this, &MainWidget::try_to_start_n);
    connect(measurement_actions_[2], &QAction::triggered, this, &MainWidget::try_to_stop);
    connect(measurement_actions_[3], &QAction::triggered, this, &MainWidget::try_to_abort);
    connect(counter_, &Counter::zero, this, &MainWidget::counter_zero_reaction);
    // Queued, so a handler runs from this window's event loop and not inside the call that emits
    // the event. By then the device may have moved on, which is why handlers ask Tdc for its
    // present state.
    connect(tdc, &Tdc::cmd, this, &MainWidget::cmd, Qt::QueuedConnection);
    connect(panel_2d_, &PanelNewImage::create_image, this, &MainWidget::so_new_img2d);
    connect(panel_hidden_.get(), &PanelNewImage::create_image, this, &MainWidget::so_new_img2d);
    connect(panel_camera_, &PanelCamera::set_hardware_roi, panel_2d_, &PanelNewImage::use_hardware_roi);
    // This and the next connection keep the tool bar boxes and the camera panel in step, whichever
    // of them is changed.
    connect(exposure_frames_, &PanelExposureAndFrames::valuesChanged, panel_camera_,
            &PanelCamera::slot_update_exposure_and_frames);
    connect(panel_camera_, &PanelCamera::exposure_or_frames_changed, exposure_frames_,
            &PanelExposureAndFrames::slot_update_exposure_and_frames);
    // A direct call within this thread: the camera panel has finished its slot before
    // announce_start() returns and the start is requested.
    connect(this, &MainWidget::before_start_of_meas, panel_camera_, &PanelCamera::slot_before_start_meas);
    connect(panel_camera_, &PanelCamera::create_image, this, &MainWidget::so_new_hwroi_img);
    connect(panel_camera_, &PanelCamera::create_blob_image, this, &MainWidget::so_new_blob_survey_img_srm);
    connect(panel_camera_, &PanelCamera::create_upscaled_blob_image, this, &MainWidget::so_new_img_srm);
}

void MainWidget::set_measurement_controls_enabled(bool enabled) {
    for (QAction* action : measurement_actions_) action->setEnabled(enabled);
    exposure_frames_->setEnabled(enabled);
}

bool MainWidget::is_connected() const { return mediator_->tdc()->device_handle().has_value(); }

// connection_requested() serves both directions, as the Initialize button and closeEvent() show.
// Asking for the state that already holds must therefore not reach it, or it would switch to the
// opposite one.
void MainWidget::set_connected(bool want) {
    if (is_connected() != want) mediator_->tdc()->connection_requested();
}

// Double dispatch: accept() gets this window as the acceptor whose on_... handlers take the
// events. A null event is dropped.
void MainWidget::cmd(pHEvent event) {
    if (event) event->accept(*this);
}

void MainWidget::on_camera_roi_changed(const HEventCameraROIChanged& event) {
    // The config panel takes position and size in turn, xmin, xsize, ymin, ysize, the same order
    // as hw_roi_.
    panel_camera_->config_panel()->update_camera_read_roi(uint(event.xmin), uint(event.xsize), uint(event.ymin),
                                                          uint(event.ysize));
}

void MainWidget::on_initializing(const HEventInitializing&) {
    status_label_->setText(QStringLiteral("initializing..."));
    set_measurement_controls_enabled(false);
}

void MainWidget::on_init_failed(const HEventInitFailed&) {
    status_label_->clear();
    set_measurement_controls_enabled(true);
}

// Brings the controls into the connected state and starts the count anew: reset() and inc() leave
// max and counter at 1, and an image window opened later raises both to 2.
void MainWidget::on_connected(const HEventConnected&) {
    status_label_->clear();
    set_measurement_controls_enabled(true);
    initialize_->setIcon(QIcon(QStringLiteral(":/rsrc/connected.png")));
    // The device is the one participant whatever was counted before.
    counter_->reset();
    counter_->inc();
    initialize_->setText(QStringLiteral("Deinitialize"));
    panel_camera_->on_connected();
    const bool blob = mediator_->tdc()->blob_supported();
    menu_bar_->set_blob_factory_visible(blob);
    panel_hdf5_->enableBlobMode(blob);
    panel_2d_->set_create_enabled(true);
    panel_camera_->set_controls_enabled(true);
    menu_bar_->set_dev_connected(true);
    // If the handle is already gone when this queued event is handled, the panel receives -1.
    panel_hdf5_->devConnected(mediator_->tdc()->device_handle().value_or(-1));
}

void MainWidget::on_measurement_started(const HEventMeasurementStarted&) {
    lamp_->setState(DevStateLED::Measuring);
    // Switched on again by counter_zero_reaction(), once the cycle has ended.
    panel_2d_->set_create_enabled(false);
}

// The device's report for the running cycle. If windows have yet to draw, the counter stays above
// zero and the next start waits for them.
void MainWidget::on_measurement_finished(const HEventMeasurementFinished&) { counter_->dec_counter(); }

void MainWidget::on_idle(const HEventIdle&) { lamp_->setState(DevStateLED::Idle); }

void MainWidget::on_deinitializing(const HEventDeinitializing&) {
    status_label_->setText(QStringLiteral("deinitializing..."));
    set_measurement_controls_enabled(false);
}

void MainWidget::on_disconnected(const HEventDisconnected&) {
    status_label_->clear();
    set_measurement_controls_enabled(false);
    initialize_->setIcon(QIcon(QStringLiteral(":/rsrc/disconnected.png")));
    // The device leaves the count. If it was the last one missing, zero is emitted inside this
    // call and counter_zero_reaction() enables the create button: from max 1 and counter 1, both
    // drop to 0. The line below that disables the button must therefore come after this one.
    counter_->dec_max();
    initialize_->setText(QStringLiteral("Initialize"));
    lamp_->setState(DevStateLED::Off);
    panel_2d_->set_create_enabled(false);
    panel_camera_->set_controls_enabled(false);
    panel_camera_->on_disconnect();
    menu_bar_->set_dev_connected(false);
    panel_hdf5_->devDisconnected();
}

void MainWidget::on_error(const HEventError& event) {
    QMessageBox::critical(this, event.title, event.text, QMessageBox::Ok);
}

// Clearing autorun_ makes this a single measurement even if a sequence was running: at zero the
// counter is rearmed, but nothing starts. The settings have to be announced before the start is
// requested, so that they apply to this measurement.
void MainWidget::try_to_start() {
    announce_start();
    autorun_ = false;
    mediator_->tdc()->start_requested(acquisition_time_);
}

// Starts only the first measurement; the later ones come from counter_zero_reaction() for as long
// as autorun_ stays set. Those do not announce the settings again.
void MainWidget::try_to_start_n() {
    announce_start();
    autorun_ = true;
    mediator_->tdc()->start_requested(acquisition_time_);
}

void MainWidget::announce_start() {
    // Without a device the settings have nowhere to go (they are applied at
    // the next connection) and the refused start says why: one box, not a
    // second one for the settings.
    if (is_connected()) emit before_start_of_meas();
}

// The running measurement is left to finish; only the next start is left out.
void MainWidget::try_to_stop() { autorun_ = false; }

void MainWidget::try_to_abort() {
    // Cleared before the stop request, so that the end of the aborted measurement cannot start
    // another one.
    autorun_ = false;
    mediator_->tdc()->stop_requested();
}

// Called once for each after_draw_ready of an image window, as that window's report.
void MainWidget::draw_finish_reaction() { counter_->dec_counter(); }

// Ends a cycle after the last report. With the device and two windows the counter goes 3, 2, 1, 0
// and is then set back to 3. Without a device there is no next cycle, so the count is cleared.
void MainWidget::counter_zero_reaction() {
    panel_2d_->set_create_enabled(true);
    lamp_->setState(DevStateLED::Off);
    if (!is_connected()) {
        counter_->reset();
        return;
    }
    // Must come before the start: the reports of the new measurement have to count down from the
    // full number of participants.
    counter_->rearm();
    if (autorun_) mediator_->tdc()->start_requested(acquisition_time_);
}

// Every image window is opened here, whether a panel, a camera button or a script asks for it. The
// pipe is made first; if that fails, a box shows the error and the method returns with the counter
// unchanged.
void MainWidget::so_new_img2d(PipeImage2dParamsPOD pod) {
    PipeImage2dParams params(pod);
    // A tsize of 0 becomes the largest 64-bit value, so the caller can leave the range open.
    if (params.tsize == 0) params.tsize = ~uint64_t(0);
    int error = 0;
    PipeImage2d* pipe = create_image_pipe(mediator_->tdc()->device_handle(), params, &error);
    if (!pipe) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not create image\n") + Tdc::error_text(error));
        return;
    }
    auto* window = new ImageWindow(image_window_title(pod.datasource), pipe, pod.xsize, pod.ysize,
                                   uint(pod.colorspace), mediator_->fileDlgHelper(), nullptr);
    restore_window_state(image_window_prefix, window);
    connect(window, &ImageWindow::after_draw_ready, this, &MainWidget::draw_finish_reaction);
    connect(window, &ImageWindow::frame_geometry_when_closing, this,
            &MainWidget::slot_image_window_geometry_when_closing);
    // Pairs with the inc() below, so a window that goes away is no longer waited for. With 3
    // participants and 1 report missing, closing the silent window leaves max 2 and brings the
    // counter to 0, which ends the cycle.
    connect(window, &QObject::destroyed, counter_, &Counter::dec_max);
    counter_->inc();
    window->show();
}

namespace {

enum class CameraImage { hardware_roi, blob_survey, upscaled_blobs };

// The camera buttons' image over the "2D Buffers" record: the hardware region
// at full size, with the blob positions binned back to it or upscaled around
// its centre. Sizes are 16-bit unsigned, offsets 16-bit signed and wrap.
PipeImage2dParamsPOD camera_image_params(PipeImage2dParamsPOD pod, const std::array<uint32_t, 4>& roi,
                                         unsigned factor, CameraImage kind) {
    pod.xsize = uint16_t(roi[1]);
    pod.ysize = uint16_t(roi[3]);
    pod.xoffset = 0;
    pod.yoffset = 0;
    pod.xbinning = 1;
    pod.ybinning = 1;
    // The default for both blob images; the raw hardware region replaces it with 2.
    pod.datasource = 1;
    switch (kind) {
    case CameraImage::hardware_roi: pod.datasource = 2; break;
    case CameraImage::blob_survey:
        // Binning by the upscaling factor cancels the upscaling, so one image pixel again covers
        // one sensor pixel.
        pod.xbinning = factor;
        pod.ybinning = factor;
        break;
    case CameraImage::upscaled_blobs:
        // Keeps the region's centre in the middle of the upscaled image. With xmin 100, xsize 200
        // and factor 4, the centre 200 moves to 800, and half the width less gives an offset of
        // 700; the image then spans 700 to 900.
        pod.xoffset = int16_t(uint16_t((roi[0] + pod.xsize / 2u) * factor - pod.xsize / 2u));
        pod.yoffset = int16_t(uint16_t((roi[2] + pod.ysize / 2u) * factor - pod.ysize / 2u));
        break;
    }
    return pod;
}

} // namespace

void MainWidget::so_new_hwroi_img() { open_camera_image(0); }
void MainWidget::so_new_blob_survey_img_srm() { open_camera_image(1); }
void MainWidget::so_new_img_srm() { open_camera_image(2); }

// The kind must match the order of CameraImage, as it is cast to it. The fields that
// camera_image_params() does not set keep their values from the "2D Buffers" panel.
void MainWidget::open_camera_image(int kind) {
    PipeImage2dParamsPOD pod;
    panel_2d_->get_params(pod);
    PanelCameraConfig* config = panel_camera_->config_panel();
    config->get_camera_hw_roi(&hw_roi_[0], &hw_roi_[1], &hw_roi_[2], &hw_roi_[3]);
    so_new_img2d(camera_image_params(pod, hw_roi_, config->upscaling(), CameraImage(kind)));
}

void MainWidget::slot_image_window_geometry_when_closing(QByteArray geometry, QByteArray state) {
    store_window_state(image_window_prefix, geometry, state);
}

void MainWidget::restore_window_state(const QString& prefix, QMainWindow* window) {
    const auto store = fresh_store();
    // With nothing stored the arrays are empty; Qt then rejects them and the window keeps its
    // default place and layout.
    window->restoreGeometry(store->value(prefix + QStringLiteral("_geometry"), QByteArray()).toByteArray());
    window->restoreState(store->value(prefix + QStringLiteral("_state"), QByteArray()).toByteArray());
}

void MainWidget::store_window_state(const QString& prefix, const QByteArray& geometry, const QByteArray& state) {
    const auto store = fresh_store();
    store->setValue(prefix + QStringLiteral("_geometry"), geometry);
    store->setValue(prefix + QStringLiteral("_state"), state);
    store->sync();
}

bool MainWidget::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The start script runs once the window has been painted, so a script
    // that asks the user shows its boxes over a drawn window. The type is
    // tested first: events come while the members are still being made.
    if (event->type() == QEvent::Paint && !post_startup_seen_) {
        // Set before the call is queued, so further paint events cannot queue the script a second
        // time.
        post_startup_seen_ = true;
        QMetaObject::invokeMethod(this, &MainWidget::postStartup, Qt::QueuedConnection);
    }
    return handled;
}

// A script of nothing but white space counts as none. A failing script only brings up a warning,
// and the program goes on.
void MainWidget::postStartup() {
    const QString script = menu_bar_->start_script();
    if (script.trimmed().isEmpty()) return;
    const ScriptOutcome outcome = run_script(*script_object_, script, script_time_limit);
    if (outcome.failed) QMessageBox::warning(this, QStringLiteral("Script error"), outcome.message);
}

void MainWidget::on_startscript_changed(QString text) {
    const auto store = fresh_store();
    store->setValue(start_script_key, text);
    store->sync();
}

void MainWidget::slot_show_temperatures() {
    if (!temperatures_) {
        temperatures_ = new CamTemperatures(mediator_);
        temperatures_->setAttribute(Qt::WA_DeleteOnClose);
        // Clears the pointer when the window deletes itself on closing, so that the next request
        // makes a new one instead of using a dangling pointer.
        connect(temperatures_, &QObject::destroyed, this, [this] { temperatures_ = nullptr; });
    }
    temperatures_->show();
}

// Settings and geometry are saved first, while the panels and the device are still in their
// working state. Then a measurement may end, the recording stops, and the device is disconnected
// last.
void MainWidget::closeEvent(QCloseEvent* event) {
    mediator_->save_settings();
    {
        const auto store = fresh_store();
        save_geometry(store.get(), QString());
        store->sync();
    }
    Tdc* tdc = mediator_->tdc();
    if (tdc->is_measuring()) {
        // A running measurement gets a short while to end on its own; it is
        // not interrupted.
        autorun_ = false;
        // Waits at most 11 times 20 ms, 220 ms in all. The sleep blocks this thread, so queued
        // device events are not handled meanwhile; the loop asks Tdc directly.
        for (int step = 0; step < 11 && tdc->is_measuring(); ++step) QThread::msleep(20);
    }
    if (is_connected()) {
        // A running recording ends, and its worker leaves the frame buffers
        // alone, before the disconnection frees them.
        panel_hdf5_->devDisconnected();
        tdc->connection_requested();
    }
    // It has no parent, so it would stay open by itself and could keep the application running.
    if (temperatures_) temperatures_->deleteLater();
    event->accept();
}
