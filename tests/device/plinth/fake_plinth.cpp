// A stand-in for the outside library plinth1: its registrars record every
// call. Built with FAKE_PLINTH_NO_ENTRY it lacks the entry point.

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "FakePlinth.h"
#include "device/plinth/PlinthRegistrar.h"

// C linkage keeps the plain name that dlsym looks up, and default visibility exports it even from
// a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakePlinthState state;

class Registrar : public device::plinth::iRegistrar {
public:
    // Version and failing call are copied here, so a test must set them before the registrar is
    // made; later changes or a reset do not reach it.
    Registrar() : number_(++state.registrars_made), version_(state.version), failing_(state.failing_call) {}
    // Bypasses record(), which may throw, since an exception leaving a destructor ends the
    // program.
    ~Registrar() override { state.calls.push_back({number_, "deleted", {}, nullptr}); }

    unsigned version() const override { return version_; }
    void register_i2c(device::plinth::iIICBusAccess* bus, const std::string& key) override {
        record("register_i2c", key, bus);
    }
    void registrations_complete() override { record("registrations_complete"); }
    void release() override { record("release"); }
    void register_rw_values(device::plinth::iConfigRWValues* view, const std::string& key) override {
        record("register_rw_values", key, view);
    }
    void register_channel_shifts(device::plinth::iConfigChannels* view, const std::string& key) override {
        record("register_channel_shifts", key, view);
    }
    void register_radj(device::plinth::iConfigRAdj* view, const std::string& key) override {
        record("register_radj", key, view);
    }

private:
    // The call is stored before the throw, so a refused operation still shows in the list.
    void record(const std::string& name, const std::string& key = {}, const void* view = nullptr) {
        state.calls.push_back({number_, name, key, view});
        if (name == failing_) throw std::runtime_error("fake plinth refuses " + name);
    }

    int number_;
    unsigned version_;
    std::string failing_;
};

// Runs at each load of the library. The count lives in the environment because the library's own
// variables would start afresh after an unload.
__attribute__((constructor)) void count_load() {
    const char* loads = std::getenv(kFakePlinthLoads);
    const int count = loads ? std::atoi(loads) : 0;
    setenv(kFakePlinthLoads, std::to_string(count + 1).c_str(), 1);
}

} // namespace

FAKE_EXPORT FakePlinthState* fake_plinth_state() { return &state; }

#ifndef FAKE_PLINTH_NO_ENTRY
// The caller takes over the new registrar and has to delete it.
FAKE_EXPORT device::plinth::iRegistrar* plinth_get_registrar() {
    return state.give_registrar ? new Registrar : nullptr;
}
#endif
