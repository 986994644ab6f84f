#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cam/LockFreeSnapshot.h"
#include "zkBlobPlugin.h"

class IConfiguration;

namespace cam {

// A blob-position function, the plug-in's or the built-in one.
using BlobFn = zk_blob_function*;

// The built-in function: {0.0, 1.0, 0.5} for every code.
double* default_blob(double out[3], int top, int a, int b, int bottom);

constexpr unsigned kBlobCodeBits = 24;
constexpr unsigned kBlobCodeCount = 1u << kBlobCodeBits;
constexpr unsigned kBlobCodeMask = kBlobCodeCount - 1;

// log2 of an upscaling factor, truncated; 0 for factors below 1, which have
// no logarithm.
int upscaling_exponent(int factor);

// Shift table entry: position x factor rounded half away from zero and cut
// to 8 bits (so values beyond -128..127 wrap); 0 for a product that is not
// a finite number.
int8_t blob_shift_entry(double position, int factor);

// (amplitude / reference - 1) x z-scale + 0.5, truncated toward zero; 0 for
// a zero reference (no amplitude to compare with) and for a result that is
// not a number, the nearest int for one beyond the int range.
int blob_z(double amplitude, double reference, double z_scale);

// True for exactly "1", "YES", "yes", "Yes", "true", "TRUE" and "True".
bool text_to_bool(const std::string& text);

// The blob function of the current plug-in, tabulated over all 2^24 blob
// codes so that the data path does array lookups instead of calls.
//
// The data processing reads it while a client thread changes it: every
// change builds what it needs first and then swaps it in as a whole, so a
// lookup sees either the old or the new tables and function, never a mix,
// takes no lock and allocates nothing. A plug-in stays loaded until the last
// lookup or calc_blob that may call it is over. Tables are shared with every
// other device that uses the same function and factor.
class BlobTable {
public:
    // Reads CMOS:ZScaleFactor (1.0), CMOS:BlobAlgo ("NONE": the built-in
    // function, else the plug-in of that name) and CMOS:Unbinning (1), and
    // tabulates. error::NoLibrary (-96) when the plug-in cannot be loaded,
    // error::NoLibrarySym (-97) when it has no "blob", error::Parameter (-7)
    // for an upscaling factor below 1.
    explicit BlobTable(const IConfiguration& config);
    ~BlobTable();
    BlobTable(const BlobTable&) = delete;
    BlobTable& operator=(const BlobTable&) = delete;

    // Re-tabulates the current function with a new upscaling factor;
    // error::Parameter (-7) for a factor below 1, which changes nothing.
    void build_blob_table(int factor);
    // Binds the plug-in of that name ("NONE" included: it is a library name
    // here). The tables keep the previous function's values until the next
    // build_blob_table. On failure the previous plug-in stays bound.
    void set_blob_plugin(const std::string& name);
    // The plug-in's name; empty while the built-in function is bound.
    std::string name() const;

    void set_z_scale_factor(double factor) { z_scale_.store(factor); }
    double z_scale_factor() const { return z_scale_.load(); }

    // The bound function's position and amplitude for the code, computed now.
    std::pair<double, double> calc_blob(unsigned code) const;
    // Table lookups; codes are taken modulo 2^24.
    int shift(unsigned code) const;
    int z(unsigned code, unsigned ref) const;
    double third_value(unsigned code) const;
    int exponent() const;

private:
    struct Binding;
    struct State;

    static std::shared_ptr<const Binding> load(const std::string& name);
    static std::unique_ptr<const State> tabulated(std::shared_ptr<const Binding> binding, int factor);
    static std::unique_ptr<const State> configured(const IConfiguration& config);

    std::atomic<double> z_scale_;
    LockFreeSnapshot<State> state_;
};

} // namespace cam
