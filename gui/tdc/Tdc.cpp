/*
 * Opens, runs and closes the acquisition device and tells what happens to it as events on the cmd
 * signal. Connecting and disconnecting take two stages: stage 1 makes the library's init or deinit
 * call on a pool thread, then a queued signal brings stage 2 back to the object's own thread,
 * which announces the result. Starting and stopping run in the caller's thread, while the
 * library's completion handler marks the end of a measurement; all of these share the device
 * handle and the measuring flag under one mutex.
 */
#include "tdc/Tdc.h"

#include "tdc/TemperatureProvider.h"

#include <zkTDC1.h>

#include <QRunnable>
#include <QThreadPool>

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

class TdcBackgroundInit : public QRunnable {
public:
    explicit TdcBackgroundInit(Tdc* tdc) : tdc_(tdc) {}
    void run() override {
        tdc_->connect_stage1();
        // Must stay the last use of tdc_: once the count falls to 0, the destructor may stop
        // waiting and the object may be gone.
        tdc_->task_finished();
    }

private:
    Tdc* tdc_;
};

class TdcBackgroundDeinit : public QRunnable {
public:
    explicit TdcBackgroundDeinit(Tdc* tdc) : tdc_(tdc) {}
    void run() override {
        tdc_->disconnect_stage1();
        tdc_->task_finished();
    }

private:
    Tdc* tdc_;
};

namespace {

// A failed library call: the library's text for its code, and the code.
class Exception : public std::exception {
public:
    Exception(std::string text, int code) : text_(std::move(text)), code_(code) {}
    const char* what() const noexcept override { return text_.c_str(); }
    int code() const { return code_; }

private:
    std::string text_;
    int code_;
};

QString failure_text(const char* headline, int code, const QString& description) {
    return QString::fromUtf8(headline) + QStringLiteral("Code: %1\n").arg(code) +
           QStringLiteral("Description: %1").arg(description);
}

// Throws the library's failure as an Exception.
int checked(int result) {
    // Only negative results are failures, so a handle of 0 passes through as a good value, while
    // -5 throws an Exception with code -5.
    if (result < 0) throw Exception(Tdc::error_text(result).toStdString(), result);
    return result;
}

} // namespace

Tdc::Tdc(QObject* parent) : QObject(parent), temperature_provider_(new TemperatureProvider(*this, this)) {
    // Queued connections copy their arguments by type name, so the types have to be registered
    // before the first such signal.
    qRegisterMetaType<pHEvent>("pHEvent");
    qRegisterMetaType<pTdcCmd>("pTdcCmd");
    qRegisterMetaType<StatData>("StatData");
    // The poller is the first to hear of connects and measurements.
    connect(this, &Tdc::cmd, temperature_provider_, &TemperatureProvider::cmd, Qt::QueuedConnection);
    // The stage 1 signals are emitted on a pool thread; the queued connection moves stage 2 to the
    // thread this object lives in.
    connect(this, &Tdc::connect_stage1_finished, this, &Tdc::slot_connect_stage2, Qt::QueuedConnection);
    connect(this, &Tdc::disconnect_stage1_finished, this, &Tdc::slot_disconnect_stage2, Qt::QueuedConnection);
}

Tdc::~Tdc() {
    {
        // Pool tasks hold a plain pointer to this object, so it must outlive each of them,
        // including those still waiting for a pool thread.
        std::unique_lock<std::mutex> lock(tasks_mutex_);
        tasks_done_.wait(lock, [this] { return running_tasks_ == 0; });
    }
    std::optional<int> handle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle.swap(device_handle_);
    }
    if (handle) zk_tdc_deinit2(*handle);
}

bool Tdc::is_measuring() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return measuring_;
}

double Tdc::bin_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bin_size_;
}

std::optional<int> Tdc::device_handle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_handle_;
}

QString Tdc::error_text(int code) {
    char text[256] = {};
    zk_get_err_msg(code, text);
    return QString::fromUtf8(text);
}

void Tdc::start_task(QRunnable* task) {
    {
        // Counted before the task is handed to the pool, so the destructor cannot see 0 while a
        // task is on its way.
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        ++running_tasks_;
    }
    task->setAutoDelete(true);
    QThreadPool::globalInstance()->start(task);
}

void Tdc::task_finished() {
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    // Notified under the lock, so the destructor cannot leave its wait and destroy the condition
    // variable while notify_all is still using it.
    if (--running_tasks_ == 0) tasks_done_.notify_all();
}

// One request serves both ways: with a device open it disconnects, without one it connects. The
// handle appears only at the end of stage 1, so a second request during a connect starts another
// connect, which connect_stage1 allows for.
void Tdc::connection_requested() {
    if (device_handle()) {
        emit_event<HEventDeinitializing>();
        start_task(new TdcBackgroundDeinit(this));
    } else {
        // A newly opened device has none of our settings yet; with no applied set, the next
        // settings command sends everything.
        applied_camera_params_.reset();
        emit_event<HEventInitializing>();
        start_task(new TdcBackgroundInit(this));
    }
}

void Tdc::connect_stage1() {
    try {
        // Stays -1 when the init call itself fails, because checked() throws before the
        // assignment; the catch below then has nothing to close.
        int handle = -1;
        try {
            const QByteArray path = ini_file_.isEmpty() ? QByteArray("tdc_gpx3.ini") : ini_file_.toUtf8();
            handle = checked(zk_tdc_init_inifile(path.constData()));
            double bin_size = 0.0;
            checked(zk_tdc_get_binsize2(handle, &bin_size));
            checked(zk_tdc_set_complete_callback2(handle, this, &Tdc::completion_handler));
            std::optional<int> previous;
            {
                // The handle is published only after the bin size is read and the completion
                // callback is set, so other methods never see a half-prepared device. The older
                // handle is only taken out here and closed after the lock is released.
                std::lock_guard<std::mutex> lock(mutex_);
                bin_size_ = bin_size;
                previous = device_handle_;
                device_handle_ = handle;
            }
            // A second connect overlapped the first: the older device goes.
            if (previous) zk_tdc_deinit2(*previous);
            emit connect_stage1_finished();
        } catch (const Exception& e) {
            if (handle >= 0) zk_tdc_deinit2(handle);
            emit_event<HEventError>(QStringLiteral("Device"), failure_text("Could not initialize device\n", e.code(),
                                                                           QString::fromUtf8(e.what())));
            emit_event<HEventInitFailed>();
        }
    } catch (int code) {
        emit_event<HEventError>(QStringLiteral("Device"), QStringLiteral("Int %1 was thrown during init.").arg(code));
    } catch (const std::exception& e) {
        emit_event<HEventError>(QStringLiteral("Device"),
                                QStringLiteral("Exception during init: %1").arg(QString::fromUtf8(e.what())));
    }
}

void Tdc::slot_connect_stage2() {
    // A disconnect may have taken the handle since stage 1, so it is fetched anew.
    if (const auto handle = device_handle()) {
        int properties[3] = {0, 0, 0};
        if (zk_tdc_cam_get_properties(*handle, ZK_CAM_PROPERTIES_FLAGS, properties) == 0) {
            blob_supported_ = properties[0] != 0;
            blob_srm_supported_ = properties[1] != 0;
        } else {
            blob_supported_ = blob_srm_supported_ = false;
        }
        // Announces the region ahead of HEventConnected.
        read_camera_roi();
        zk_pipe_used_mem_callbacks_params_t used_mem{this, &Tdc::used_mem_callback};
        zk_pipe_open2(*handle, ZK_PIPE_USED_MEM_CALLBACKS, &used_mem);
    }
    emit_event<HEventConnected>();
}

void Tdc::disconnect_stage1() {
    std::optional<int> handle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the handle out under the lock means that later calls find no device, and that a
        // second disconnect has nothing left to close.
        handle.swap(device_handle_);
        measuring_ = false;
    }
    // Outside the lock: the deinit joins the callback thread, which may be
    // waiting for it in the completion handler.
    if (handle) zk_tdc_deinit2(*handle);
    emit disconnect_stage1_finished();
}

void Tdc::slot_disconnect_stage2() { emit_event<HEventDisconnected>(); }

void Tdc::start_requested(int milliseconds) {
    // Held through all attempts and the emit, so the completion handler has to wait and
    // HEventMeasurementFinished cannot overtake HEventMeasurementStarted. Receivers connected
    // directly run under this lock and must not call methods that take it, such as is_measuring().
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_handle_) {
        emit_event<HEventError>(QStringLiteral("Device"),
                                QStringLiteral("Could not start acquisition\nDevice is not initialized"));
        return;
    }
    if (measuring_) return;
    int result = 0;
    // Up to ten tries with a pause of 1 ms after each failure, so a lasting failure is reported
    // after at least 10 ms, with the code of the last try.
    for (int attempt = 0; attempt < 10; ++attempt) {
        result = zk_tdc_start_measure2(*device_handle_, unsigned(milliseconds));
        if (result >= 0) {
            measuring_ = true;
            emit_event<HEventMeasurementStarted>();
            return;
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::nanoseconds(1000000));
    }
    emit_event<HEventError>(QStringLiteral("Device"),
                            failure_text("Could not start acquisition\n", result, error_text(result)));
}

void Tdc::stop_requested() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_handle_ || !measuring_) return;
    const int result = zk_tdc_interrupt2(*device_handle_);
    // The result -11 is passed over in silence. The measuring flag stays set here either way; the
    // completion handler or a disconnect clears it.
    if (result < 0 && result != -11) {
        emit_event<HEventError>(QStringLiteral("Device"),
                                failure_text("Could not stop acquisition\n", result, error_text(result)));
    }
}

// Reason 1 ends the measurement without an idle event, 2 and 3 end it and then announce idle, and
// 4 announces idle alone and leaves the measuring flag as it is.
void Tdc::completion_handler(void* self, int reason) {
    auto* tdc = static_cast<Tdc*>(self);
    const StatData stat;
    std::lock_guard<std::mutex> lock(tdc->mutex_);
    switch (reason) {
    case 1:
        tdc->measuring_ = false;
        tdc->emit_event<HEventMeasurementFinished>(1, stat);
        break;
    case 2:
    case 3:
        tdc->measuring_ = false;
        tdc->emit_event<HEventMeasurementFinished>(reason, stat);
        tdc->emit_event<HEventIdle>();
        break;
    case 4: tdc->emit_event<HEventIdle>(); break;
    default: break;
    }
}

void Tdc::used_mem_callback(void* self, unsigned value) {
    auto* tdc = static_cast<Tdc*>(self);
    // Posts the value to the thread of tdc, so used_mem_value is emitted there and not inside the
    // library's callback.
    QMetaObject::invokeMethod(
        tdc, [tdc, value] { tdc->slot_used_mem(value); }, Qt::QueuedConnection);
}

void Tdc::slot_used_mem(uint value) { emit used_mem_value(value); }

void Tdc::read_camera_roi() {
    const auto handle = device_handle();
    if (!handle) return;
    // A device without an image sensor states no region and leaves these as
    // they are; the library then builds its frames over 0..4095 each way, so
    // that is the region its frames and the camera image windows have.
    int xmin = 0, xmax = 4095, ymin = 0, ymax = 4095;
    if (zk_tdc_cam_get_roi(*handle, &xmin, &xmax, &ymin, &ymax) != 0) return;
    // The library's maxima are inclusive, hence the + 1: 0..4095 gives a size of 4096.
    emit_event<HEventCameraROIChanged>(xmin, xmax - xmin + 1, ymin, ymax - ymin + 1);
}
