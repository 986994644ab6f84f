// The fake acquisition library: every export the program calls, behaving as
// the real one where the program can see it (handles, pipe hand-over,
// completion callbacks from a thread that deinit joins).

#include "FakeTdc.h"
#include "FakeCamera.h"

#include "FakeCamTexts.h"

#include <zkTDC1.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Plays the devices in memory: most exports log their call and answer with a scripted result or a
// default. zk_tdc_start_measure2 fills the pipes through serve, queue_buffer adds a test's own
// data, and zk_pipe_read2 hands the buffers out in order. Completions travel separately, from the
// device's queue to the callback on a thread of its own. One mutex guards the state shared by
// tests and exports, and one condition variable serves pipe readers, gate waiters and callback
// threads alike, so each waiter rechecks its own condition after a wake-up.
struct Pipe {
    int type = 0;
    zk_pipe_dld_image_xy_params_t image{};
    zk_pipe_used_mem_callbacks_params_t used_mem{};
    bool closed = false;
    // Raised by each serve, so the first measurement is fill 1; the synthetic values depend on it.
    int fills = 0;
    // Plain pointers without ownership: image buffers come from the client's allocator, the others
    // point into `own` or `owned`. Null stands for a frame without data.
    std::deque<void*> ready;
    std::vector<unsigned char> own; // buffer of types 13 and 14
    // Buffers queued through queue_buffer, in step with their pointers in
    // `ready`; the one handed out last stays alive until the next read.
    std::deque<std::vector<unsigned char>> owned;
    std::vector<unsigned char> handed;
};

// Held through shared_ptr, because the callback thread and a waiting reader still use the device
// after deinit has taken it out of the map.
struct Device {
    void* priv = nullptr;
    zk_complete_callback_t callback = nullptr;
    // Set by a successful start and cleared by callback_loop, not by an interrupt.
    bool measuring = false;
    std::map<int, std::shared_ptr<Pipe>> pipes;
    // Closed pipes stay with the device: a reader may still be working on
    // the buffer it was handed last.
    std::vector<std::shared_ptr<Pipe>> closed_pipes;
    std::deque<int> completions;
    bool stopping = false;
    std::thread callback_thread;
};

std::mutex mutex;
// Atomic because zk_pipe_read2 reads it before it takes the mutex.
std::atomic<int> pipe_read_delay_ms{0};
std::condition_variable changed;
std::map<int, std::shared_ptr<Device>> devices;
std::map<std::string, std::deque<int>> scripts;
std::vector<fake_tdc::Call> log;
// Follows the last handle given out: after a scripted handle 5 the next default is 6.
int next_handle = 0;
// Shared by all devices, so default pipe ids do not start again at 0 for a second device.
int next_pipe = 0;
int deinit_reason = 0;
bool gate_closed = false;
int waiting_at_gate = 0;
int properties_result = 0, properties[3] = {0, 0, 0};
int roi_result = 0, roi[4] = {0, 0, 0, 0};

// Takes the next scripted result of this name, or the fallback once none is left. With {-3, 0}
// scripted, three calls give -3, 0 and the fallback. The caller holds the mutex.
int scripted(const std::string& name, int fallback) {
    auto it = scripts.find(name);
    if (it == scripts.end() || it->second.empty()) return fallback;
    const int result = it->second.front();
    it->second.pop_front();
    return result;
}

// Copies the pointed-to bytes into the log, so they can be examined after the caller's records are
// gone. A null pointer leaves its part empty. The caller holds the mutex.
void record(const std::string& name, std::vector<int64_t> args, const void* rec = nullptr, size_t rec_bytes = 0,
            const void* src = nullptr, size_t src_bytes = 0) {
    fake_tdc::Call call{name, std::move(args), {}, {}};
    if (rec)
        call.record.assign(static_cast<const unsigned char*>(rec),
                           static_cast<const unsigned char*>(rec) + rec_bytes);
    if (src)
        call.source.assign(static_cast<const unsigned char*>(src),
                           static_cast<const unsigned char*>(src) + src_bytes);
    log.push_back(std::move(call));
}

// The caller holds the mutex; the returned pointer keeps the device alive after the lock is
// released.
std::shared_ptr<Device> find(int handle) {
    auto it = devices.find(handle);
    return it == devices.end() ? nullptr : it->second;
}

// Body of a device's callback thread. It takes completions off the queue one at a time under the
// mutex and calls the client with the mutex released.
void callback_loop(std::shared_ptr<Device> device) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return device->stopping || !device->completions.empty(); });
        // Stopping alone does not end the loop: while completions are pending they are delivered
        // first, and only an empty queue lets the thread return.
        if (device->completions.empty()) return;
        const int reason = device->completions.front();
        device->completions.pop_front();
        // Cleared before the callback runs, so the callback can already start the next measurement
        // without getting -11. Other reasons leave the measurement running.
        if (reason >= 1 && reason <= 3) device->measuring = false;
        auto callback = device->callback;
        void* priv = device->priv;
        // The mutex is not recursive: a callback that calls an export would block forever if it
        // were still held. Callback and priv were copied above for the same stretch without the
        // lock.
        lock.unlock();
        if (callback) callback(priv, reason);
        lock.lock();
    }
}

template <class T>
void fill_pixels(void* buffer, const zk_pipe_dld_image_xy_params_t& image, int fill) {
    auto* pixels = static_cast<T*>(buffer);
    for (uint32_t y = 0; y < image.roi_size.y; ++y)
        for (uint32_t x = 0; x < image.roi_size.x; ++x)
            pixels[size_t(y) * image.roi_size.x + x] = T(fake_tdc::image_value(int(x), int(y), fill));
}

// One measurement's worth of data for every pipe of the device.
void serve(Device& device) {
    // Runs with the mutex held by zk_tdc_start_measure2, so an allocator callback must not call an
    // export that locks it.
    for (auto& entry : device.pipes) {
        Pipe& pipe = *entry.second;
        // Counted before the allocator is asked, so a refused buffer still uses up a fill number
        // and the next image carries the number after it.
        ++pipe.fills;
        if (pipe.type == ZK_PIPE_DLD_IMAGE_XY || pipe.type == ZK_PIPE_DLD_IMAGE_XY_EXT) {
            void* buffer = nullptr;
            // Without an allocator, a zero return and a buffer, this pipe gets nothing for the
            // measurement; the other pipes are still served.
            if (!pipe.image.allocator_cb || pipe.image.allocator_cb(pipe.image.allocator_priv, &buffer) != 0 ||
                !buffer)
                continue;
            switch (pipe.image.depth) {
            case ZK_DEPTH_U8: fill_pixels<uint8_t>(buffer, pipe.image, pipe.fills); break;
            case ZK_DEPTH_U16: fill_pixels<uint16_t>(buffer, pipe.image, pipe.fills); break;
            case ZK_DEPTH_U32: fill_pixels<uint32_t>(buffer, pipe.image, pipe.fills); break;
            case ZK_DEPTH_U64: fill_pixels<uint64_t>(buffer, pipe.image, pipe.fills); break;
            case ZK_DEPTH_F32: fill_pixels<float>(buffer, pipe.image, pipe.fills); break;
            default: fill_pixels<double>(buffer, pipe.image, pipe.fills); break;
            }
            pipe.ready.push_back(buffer);
        } else if (pipe.type == ZK_PIPE_CAM_FRAMES) {
            // 4 x 2 pixels of 8 bits after the 32-byte header.
            pipe.own.assign(32 + 8, 0);
            // The third fill has index 2 and time stamp 3000.
            const uint32_t header = 32, index = uint32_t(pipe.fills - 1), stamp = 1000u * uint32_t(pipe.fills);
            const uint16_t width = 4, height = 2;
            std::memcpy(&pipe.own[0], &header, 4);
            std::memcpy(&pipe.own[4], &index, 4);
            std::memcpy(&pipe.own[8], &stamp, 4);
            std::memcpy(&pipe.own[16], &width, 2);
            std::memcpy(&pipe.own[18], &height, 2);
            pipe.own[27] = 1;
            for (int i = 0; i < 8; ++i) pipe.own[32 + i] = uint8_t(i + pipe.fills);
            // The pointer leads into `own`, which the next measurement refills; a reader must be
            // done with the frame by then.
            pipe.ready.push_back(pipe.own.data());
        } else if (pipe.type == ZK_PIPE_CAM_BLOBS) {
            // Two positions after an 8-byte head.
            pipe.own.assign(8 + 16, 0);
            const uint32_t offset = 8, count = 2;
            std::memcpy(&pipe.own[0], &offset, 4);
            std::memcpy(&pipe.own[4], &count, 4);
            // The second position's x is the fill number, which tells the blocks of successive
            // measurements apart.
            const float xy[4] = {1.5f, 2.5f, float(pipe.fills), 4.0f};
            std::memcpy(&pipe.own[8], xy, sizeof xy);
            pipe.ready.push_back(pipe.own.data());
        }
    }
    // Wakes readers blocked in zk_pipe_read2.
    changed.notify_all();
}

} // namespace

namespace fake_tdc {

void reset() {
    std::map<int, std::shared_ptr<Device>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Taking the devices out under the lock makes later calls miss them, while the local map
        // keeps them alive until their threads are joined.
        gone.swap(devices);
        for (auto& entry : gone) entry.second->stopping = true;
        changed.notify_all();
    }
    // Joined without the mutex, which the callback threads need in order to finish. Completions
    // still pending are delivered here, so the callbacks' targets must outlive this call.
    for (auto& entry : gone)
        if (entry.second->callback_thread.joinable()) entry.second->callback_thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    pipe_read_delay_ms = 0;
    scripts.clear();
    log.clear();
    next_handle = next_pipe = 0;
    deinit_reason = 0;
    gate_closed = false;
    waiting_at_gate = 0;
    properties_result = 0;
    std::memset(properties, 0, sizeof properties);
    roi_result = 0;
    std::memset(roi, 0, sizeof roi);
    forget_texts();
}

void script(const std::string& name, std::vector<int> results) {
    std::lock_guard<std::mutex> lock(mutex);
    // Replaces what is left of an earlier script of this name instead of adding to it.
    scripts[name].assign(results.begin(), results.end());
}

std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    // calls() locks the mutex itself and returns a copy, so no lock may be held here.
    for (const auto& call : calls()) names.push_back(call.name);
    return names;
}

void complete(int handle, int reason) {
    std::lock_guard<std::mutex> lock(mutex);
    // A completion for an unknown handle is dropped.
    if (auto device = find(handle)) {
        device->completions.push_back(reason);
        changed.notify_all();
    }
}

void complete_on_deinit(int reason) {
    std::lock_guard<std::mutex> lock(mutex);
    // Holds for all later deinits until reset; 0 turns it off.
    deinit_reason = reason;
}

void used_mem(int handle, unsigned value) {
    // The callbacks are copied under the lock and called after it is released, so they may call
    // exports themselves.
    std::vector<zk_pipe_used_mem_callbacks_params_t> targets;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto device = find(handle))
            for (auto& entry : device->pipes)
                if (entry.second->type == ZK_PIPE_USED_MEM_CALLBACKS) targets.push_back(entry.second->used_mem);
    }
    std::thread([&] {
        for (auto& target : targets)
            if (target.used_mem) target.used_mem(target.priv, value);
    }).join();
}

void close_gate() {
    std::lock_guard<std::mutex> lock(mutex);
    gate_closed = true;
}

void open_gate() {
    std::lock_guard<std::mutex> lock(mutex);
    gate_closed = false;
    changed.notify_all();
}

void wait_at_gate(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts the inits waiting at this moment, not those that have passed.
    changed.wait(lock, [&] { return waiting_at_gate >= count; });
}

void set_cam_properties(int result, int blob, int blob_srm, int third) {
    std::lock_guard<std::mutex> lock(mutex);
    properties_result = result;
    properties[0] = blob;
    properties[1] = blob_srm;
    properties[2] = third;
}

void set_cam_roi(int result, int xmin, int xmax, int ymin, int ymax) {
    std::lock_guard<std::mutex> lock(mutex);
    roi_result = result;
    roi[0] = xmin;
    roi[1] = xmax;
    roi[2] = ymin;
    roi[3] = ymax;
}

// The first open pipe of this type, in order of id, gets the buffer; further pipes of the same
// type get none.
bool queue_buffer(int handle, int pipe_type, std::vector<unsigned char> bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    auto device = find(handle);
    if (!device) return false;
    for (auto& entry : device->pipes) {
        Pipe& pipe = *entry.second;
        if (pipe.type != pipe_type || pipe.closed) continue;
        if (bytes.empty()) {
            pipe.ready.push_back(nullptr);
        } else {
            // The pointer stays valid: the deque does not move its elements when it grows, and
            // moving a vector keeps its storage.
            pipe.owned.push_back(std::move(bytes));
            pipe.ready.push_back(pipe.owned.back().data());
        }
        changed.notify_all();
        return true;
    }
    return false;
}

void set_pipe_read_delay(int ms) { pipe_read_delay_ms = ms; }

// Drained means handed out, not processed: a reader may still be working on its last buffer. An
// unknown or closed device counts as drained.
bool wait_pipes_drained(int handle, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        auto device = find(handle);
        if (!device) return true;
        for (auto& entry : device->pipes)
            if (!entry.second->ready.empty()) return false;
        return true;
    });
}

std::vector<int> open_pipes(int handle, int pipe_type) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> ids;
    auto device = find(handle);
    if (device)
        for (auto& entry : device->pipes)
            if (entry.second->type == pipe_type) ids.push_back(entry.first);
    return ids;
}

// Pixel (2, 1) of the first fill is 2 + 3 + 100 = 105.
uint64_t image_value(int x, int y, int fill) { return uint64_t(x) + 3u * uint64_t(y) + 100u * uint64_t(fill); }

int open_devices() {
    std::lock_guard<std::mutex> lock(mutex);
    return int(devices.size());
}

} // namespace fake_tdc

extern "C" {

int zk_tdc_init_inifile(const char* ini_file) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counted and announced before waiting, so wait_at_gate can see this init. The wait releases
    // the mutex, which lets open_gate in.
    ++waiting_at_gate;
    changed.notify_all();
    changed.wait(lock, [] { return !gate_closed; });
    --waiting_at_gate;
    record("zk_tdc_init_inifile", {});
    // The file name goes into the log entry just made, without its terminating zero.
    log.back().record.assign(ini_file, ini_file + std::strlen(ini_file));
    const int handle = scripted("zk_tdc_init_inifile", next_handle);
    // A negative scripted result is a failed init: no device is made and the next default handle
    // stays as it was.
    if (handle < 0) return handle;
    next_handle = handle + 1;
    auto device = std::make_shared<Device>();
    // The new thread has its own reference and first blocks on the mutex held here, so it starts
    // working only after the device is in the map.
    device->callback_thread = std::thread(callback_loop, device);
    devices[handle] = device;
    return handle;
}

int zk_tdc_deinit2(int handle) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(mutex);
        record("zk_tdc_deinit2", {handle});
        device = find(handle);
        if (!device) return -10;
        // From here on other calls with this handle no longer find the device, even while its last
        // callbacks are running.
        devices.erase(handle);
        // Goes behind completions already queued, so the client sees those first.
        if (deinit_reason != 0) device->completions.push_back(deinit_reason);
        device->stopping = true;
        // Readers waiting on these pipes wake up and return -10.
        for (auto& entry : device->pipes) entry.second->closed = true;
        changed.notify_all();
    }
    // Joined outside the lock, since callback_loop needs the mutex to deliver what is pending. For
    // the same reason deinit must not be called from the device's own callback.
    device->callback_thread.join();
    return 0;
}

int zk_tdc_get_binsize2(int handle, double* binsize) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_get_binsize2", {handle});
    const int result = scripted("zk_tdc_get_binsize2", find(handle) ? 0 : -10);
    // A failing result leaves the output untouched.
    if (result >= 0 && binsize) *binsize = 0.0125;
    return result;
}

int zk_tdc_set_complete_callback2(int handle, void* priv, zk_complete_callback_t callback) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_set_complete_callback2", {handle});
    auto device = find(handle);
    const int result = scripted("zk_tdc_set_complete_callback2", device ? 0 : -10);
    // A scripted failure keeps the callback that was set before.
    if (result >= 0 && device) {
        device->priv = priv;
        device->callback = callback;
    }
    return result;
}

int zk_tdc_start_measure2(int handle, unsigned milliseconds) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_start_measure2", {handle, milliseconds});
    auto device = find(handle);
    if (!device) return -10;
    // A second start during a measurement gives -11 unless a script says otherwise. An unknown
    // handle returned earlier and used up no scripted result.
    const int result = scripted("zk_tdc_start_measure2", device->measuring ? -11 : 0);
    if (result < 0) return result;
    device->measuring = true;
    // The data is ready before start returns, but no completion follows by itself; the test asks
    // for it with complete.
    serve(*device);
    return result;
}

int zk_tdc_interrupt2(int handle) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_interrupt2", {handle});
    auto device = find(handle);
    // Only logs and answers: the measurement goes on until a completion arrives.
    return scripted("zk_tdc_interrupt2", device ? 0 : -10);
}

void zk_get_err_msg(int code, char* buf) { std::snprintf(buf, ZK_ERR_MSG_MAX, "text of %d", code); }

void zk_tdc_config_get_library_version(int* version) {
    version[0] = 1;
    version[1] = 3017;
    version[2] = 5;
}

int zk_pipe_open2(int handle, int pipe_type, void* params) {
    std::lock_guard<std::mutex> lock(mutex);
    auto pipe = std::make_shared<Pipe>();
    pipe->type = pipe_type;
    switch (pipe_type) {
    case ZK_PIPE_DLD_IMAGE_XY:
        record("zk_pipe_open2", {handle, pipe_type}, params, sizeof(zk_pipe_dld_image_xy_params_t));
        std::memcpy(&pipe->image, params, sizeof pipe->image);
        break;
    case ZK_PIPE_DLD_IMAGE_XY_EXT: {
        const auto* ext = static_cast<const zk_pipe_dld_image_xy_ext_params_t*>(params);
        // The record holds the outer structure and the source entry the block it points to, both
        // copied now because the caller may release them after the open.
        record("zk_pipe_open2", {handle, pipe_type}, params, sizeof *ext, ext->source, sizeof *ext->source);
        pipe->image = ext->image;
        break;
    }
    case ZK_PIPE_USED_MEM_CALLBACKS:
        record("zk_pipe_open2", {handle, pipe_type}, params, sizeof(zk_pipe_used_mem_callbacks_params_t));
        std::memcpy(&pipe->used_mem, params, sizeof pipe->used_mem);
        break;
    default: record("zk_pipe_open2", {handle, pipe_type}); break;
    }
    auto device = find(handle);
    const int result = scripted("zk_pipe_open2", device ? next_pipe : -10);
    if (result < 0) return result;
    // Checked after the script, so a scripted error wins over -9000. A refused type leaves
    // next_pipe unchanged.
    if (pipe_type != ZK_PIPE_DLD_IMAGE_XY && pipe_type != ZK_PIPE_DLD_IMAGE_XY_EXT &&
        pipe_type != ZK_PIPE_CAM_FRAMES && pipe_type != ZK_PIPE_CAM_BLOBS && pipe_type != ZK_PIPE_USED_MEM_CALLBACKS)
        return -9000;
    next_pipe = result + 1;
    device->pipes[result] = pipe;
    return result;
}

int zk_pipe_close2(int handle, int pipe_id) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_pipe_close2", {handle, pipe_id});
    auto device = find(handle);
    if (!device) return -10;
    auto it = device->pipes.find(pipe_id);
    if (it != device->pipes.end()) {
        // A reader waiting on this pipe holds its own reference and sees the flag, although the
        // pipe leaves the map. Closing an unknown id also returns 0.
        it->second->closed = true;
        device->closed_pipes.push_back(it->second);
        device->pipes.erase(it);
        changed.notify_all();
    }
    return 0;
}

int zk_pipe_read2(int handle, int pipe_id, void** buffer, unsigned timeout_ms) {
    // Sleeps before locking, so the delay does not hold up other calls.
    if (const int delay = pipe_read_delay_ms.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::unique_lock<std::mutex> lock(mutex);
    auto device = find(handle);
    if (!device) return -10;
    auto it = device->pipes.find(pipe_id);
    if (it == device->pipes.end()) return -10;
    // The wait releases the mutex and a close may erase the map entry meanwhile; this reference
    // keeps the pipe alive, and the iterator is not used again.
    std::shared_ptr<Pipe> pipe = it->second;
    auto ready = [&] { return pipe->closed || !pipe->ready.empty(); };
    // All ones means to wait without limit; any other time-out ends in -17 when nothing arrives.
    if (timeout_ms == 0xFFFFFFFFu) {
        changed.wait(lock, ready);
    } else if (!changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return -17;
    }
    // Closing wins over waiting data: buffers not yet read are no longer handed out.
    if (pipe->closed) return -10;
    *buffer = pipe->ready.front();
    pipe->ready.pop_front();
    // Only queue_buffer's data matches here. Image buffers, serve's own blocks and null pointers
    // have no entry in `owned`, which therefore stays in step.
    if (*buffer && !pipe->owned.empty() && pipe->owned.front().data() == *buffer) {
        // Frees the buffer of the previous read, while the moved one keeps its address and so the
        // pointer just handed out.
        pipe->handed = std::move(pipe->owned.front());
        pipe->owned.pop_front();
    }
    // Lets wait_pipes_drained look again.
    changed.notify_all();
    // The number of buffers still waiting: of three queued, the first read returns 2.
    return int(pipe->ready.size());
}

int zk_tdc_cam_get_properties(int handle, int type, void* out) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_get_properties", {handle, type});
    if (type != 1) return -9000;
    // Copies three ints, so the caller's block must have room for them; a non-zero result leaves
    // it untouched.
    if (properties_result == 0) std::memcpy(out, properties, sizeof properties);
    return properties_result;
}

int zk_tdc_cam_get_roi(int handle, int* x_min, int* x_max, int* y_min, int* y_max) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_get_roi", {handle});
    if (!x_min || !x_max || !y_min || !y_max) return -51;
    if (roi_result == 0) {
        *x_min = roi[0];
        *x_max = roi[1];
        *y_min = roi[2];
        *y_max = roi[3];
    }
    return roi_result;
}

int zk_tdc_cam_set_roi(int handle, unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_set_roi", {handle, x_min, x_max, y_min, y_max});
    // The handle is logged but not looked up, so this answers 0 for a device that was never
    // opened.
    return scripted("zk_tdc_cam_set_roi", 0);
}

int zk_tdc_cam_get_supported_features(int handle, int* features) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_get_supported_features", {handle});
    // Written even when the scripted result is an error.
    if (features) *features = fake_tdc::cam_features();
    return scripted("zk_tdc_cam_get_supported_features", 0);
}

int zk_tdc_cam_get_temperatures(int handle, double* first, double* second) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_get_temperatures", {handle});
    if (first) *first = 40.5;
    if (second) *second = 30.25;
    return scripted("zk_tdc_cam_get_temperatures", 0);
}

int zk_tdc_cam_set_exposure(int handle, unsigned exposure_us, unsigned frames) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_set_exposure", {handle, exposure_us, frames});
    return scripted("zk_tdc_cam_set_exposure", 0);
}

int zk_tdc_cam_set_fanspeed(int handle, int speed) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_set_fanspeed", {handle, speed});
    return scripted("zk_tdc_cam_set_fanspeed", 0);
}

int zk_tdc_cam_get_parameter(int handle, const char* name, char* buf, size_t* length) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_cam_get_parameter", {handle});
    log.back().record.assign(name, name + std::strlen(name));
    if (!length) return -51;
    // A scripted text takes precedence over the fixed value below.
    if (fake_tdc::scripted_text("zk_tdc_cam_get_parameter", buf, *length, length))
        return scripted("zk_tdc_cam_get_parameter", 0);
    static const char value[] = "128";
    // A null buffer asks for the size: 4 for "128" with its terminating zero.
    if (!buf) {
        *length = sizeof value;
    } else if (*length >= sizeof value) {
        std::memcpy(buf, value, sizeof value);
    }
    return scripted("zk_tdc_cam_get_parameter", 0);
}

int zk_tdc_set_cmos_and_smoothers_params(int handle, const zk_CmosSmootherParameters* params) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_set_cmos_and_smoothers_params", {handle}, params, sizeof *params);
    return scripted("zk_tdc_set_cmos_and_smoothers_params", 0);
}

int zk_tdc_get_cmos_and_smoothers_params(int handle, zk_CmosSmootherParameters* params) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_get_cmos_and_smoothers_params", {handle});
    if (params) fake_tdc::fill_cmos_readback(params);
    return scripted("zk_tdc_get_cmos_and_smoothers_params", 0);
}

int zk_tdc_set_blob_parameters(int handle, const zk_BlobParameters* params) {
    std::lock_guard<std::mutex> lock(mutex);
    // The whole structure is logged as bytes for the test to compare; it does not change what the
    // getter reads back.
    record("zk_tdc_set_blob_parameters", {handle}, params, sizeof *params);
    return scripted("zk_tdc_set_blob_parameters", 0);
}

int zk_tdc_get_blob_parameters(int handle, zk_BlobParameters* params) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_get_blob_parameters", {handle});
    if (params) fake_tdc::fill_blob_readback(params);
    return scripted("zk_tdc_get_blob_parameters", 0);
}

int zk_tdc_set_blob(int handle, const char* name) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_set_blob", {handle});
    log.back().record.assign(name, name + std::strlen(name));
    return scripted("zk_tdc_set_blob", 0);
}

int zk_tdc_get_blob(int handle, char* buf, size_t buf_len, size_t* out_len) {
    std::lock_guard<std::mutex> lock(mutex);
    record("zk_tdc_get_blob", {handle});
    if (fake_tdc::scripted_text("zk_tdc_get_blob", buf, buf_len, out_len)) return scripted("zk_tdc_get_blob", 0);
    static const char name[] = "trel30";
    if (!buf) {
        if (out_len) *out_len = sizeof name;
    } else if (buf_len > 0) {
        // Cuts the name to the buffer and leaves room for the terminating zero: 4 bytes receive
        // "tre" and report 3, while 7 bytes hold all of "trel30" and report 7, the zero included.
        const size_t copied = std::min(buf_len - 1, sizeof name - 1);
        std::memcpy(buf, name, copied);
        buf[copied] = 0;
        if (out_len) *out_len = copied == sizeof name - 1 ? sizeof name : copied;
    }
    return scripted("zk_tdc_get_blob", 0);
}

} // extern "C"
