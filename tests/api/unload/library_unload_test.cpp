// Unloading the library with dlclose after a client closed its device from
// inside the completion callback. This program loads the library itself and
// does not link it, so that dlclose really unmaps it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// The exports this test uses, looked up in the loaded library.
struct Library {
    void* handle = nullptr;
    decltype(&zk_tdc_init_inifile) init_inifile = nullptr;
    decltype(&zk_tdc_set_complete_callback2) set_complete_callback2 = nullptr;
    decltype(&zk_tdc_start_measure2) start_measure2 = nullptr;
    decltype(&zk_tdc_deinit2) deinit2 = nullptr;

    bool open() {
        handle = dlopen(ZK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        init_inifile = reinterpret_cast<decltype(init_inifile)>(dlsym(handle, "zk_tdc_init_inifile"));
        set_complete_callback2 =
            reinterpret_cast<decltype(set_complete_callback2)>(dlsym(handle, "zk_tdc_set_complete_callback2"));
        start_measure2 = reinterpret_cast<decltype(start_measure2)>(dlsym(handle, "zk_tdc_start_measure2"));
        deinit2 = reinterpret_cast<decltype(deinit2)>(dlsym(handle, "zk_tdc_deinit2"));
        return init_inifile && set_complete_callback2 && start_measure2 && deinit2;
    }
};

struct CloseFromCallback {
    Library* library = nullptr;
    int handle = -1;
    std::mutex mutex;
    std::condition_variable cond;
    bool closed = false;
    int deinit_result = 1;

    static void callback(void* priv, int) {
        auto* self = static_cast<CloseFromCallback*>(priv);
        const int result = self->library->deinit2(self->handle);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->deinit_result = result;
            self->closed = true;
            self->cond.notify_all();
        }
        // Still running when the test unloads the library; returns into it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

TEST(LibraryUnload, dlclose_after_a_close_from_inside_the_completion_callback_does_not_crash) {
    SimulatedDeviceFiles files;
    Library library;
    ASSERT_TRUE(library.open()) << dlerror();
    CloseFromCallback state;
    state.library = &library;
    state.handle = library.init_inifile(files.ini().c_str());
    ASSERT_GE(state.handle, 0);
    ASSERT_EQ(library.set_complete_callback2(state.handle, &state, &CloseFromCallback::callback), 0);
    ASSERT_EQ(library.start_measure2(state.handle, 10), 0);
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        ASSERT_TRUE(state.cond.wait_for(lock, std::chrono::seconds(30), [&] { return state.closed; }));
    }
    EXPECT_EQ(state.deinit_result, 0);

    EXPECT_EQ(dlclose(library.handle), 0);
    EXPECT_EQ(dlopen(ZK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr); // really unloaded
    // Time for a thread the library left behind to run into unmapped code.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

} // namespace
