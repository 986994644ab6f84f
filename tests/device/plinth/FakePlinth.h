#pragma once

#include <string>
#include <vector>

// Shared between the fake plinth1 (fake_plinth.cpp) and the tests that load
// it: what its registrars were asked and how they answer.

struct FakePlinthCall {
    int registrar;    // 1 for the first registrar handed out, 2 for the next ...
    std::string name; // the registrar operation, or "deleted"
    std::string key;  // empty for calls without a key
    const void* view; // the registered object, null for calls without one
};

struct FakePlinthState {
    // How registrars handed out from now on answer.
    unsigned version = 2;
    bool give_registrar = true;
    std::string failing_call; // this operation raises std::runtime_error

    int registrars_made = 0;
    std::vector<FakePlinthCall> calls;

    void reset() { *this = FakePlinthState{}; }
};

// Exported by the fake; the tests look it up in the loaded library.
extern "C" FakePlinthState* fake_plinth_state();
using FakePlinthStateFunction = FakePlinthState* (*)();

// The environment variable in which the fake counts how often the dynamic
// linker ran its initialiser in this process.
constexpr const char kFakePlinthLoads[] = "FAKE_PLINTH_LOADS";
