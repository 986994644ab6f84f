#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IConfiguration;
class Library;

namespace cam {

// A blob-position function: fills out[0] (relative position), out[1]
// (amplitude) and out[2] (a third value) for the four 6-bit fields of a blob
// code, highest field first, and returns out.
using BlobFn = double* (*)(double out[3], int top, int a, int b, int bottom);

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

// (amplitude / reference - 1) x z-scale + 0.5, truncated toward zero; a
// result that is not a number gives 0, one beyond the int range the nearest
// int.
int blob_z(double amplitude, double reference, double z_scale);

// The blob function of the current plug-in, tabulated over all 2^24 blob
// codes so that the data path does array lookups instead of calls.
//
// No lock guards the tables: the data processing reads them while the
// client's thread may rebuild them, so a rebuild should not overlap a
// measurement. The plug-in binding itself is swapped atomically, so a
// calc_blob on another thread never calls into a library being unloaded.
class BlobTable {
public:
    // Reads CMOS:ZScaleFactor (1.0), CMOS:BlobAlgo ("NONE": the built-in
    // function, else the plug-in of that name) and CMOS:Unbinning (1), and
    // tabulates. error::NoLibrary (-96) when the plug-in cannot be loaded,
    // error::NoLibrarySym (-97) when it has no "blob".
    explicit BlobTable(const IConfiguration& config);
    ~BlobTable();
    BlobTable(const BlobTable&) = delete;
    BlobTable& operator=(const BlobTable&) = delete;

    // Re-tabulates the current function with a new upscaling factor.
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
    int exponent() const { return exponent_.load(); }

private:
    struct Binding;
    struct Tables;

    void tabulate(int factor);
    double amplitude(unsigned code) const;

    std::atomic<double> z_scale_{1.0};
    std::atomic<int> exponent_{0};
    std::shared_ptr<const Binding> binding_;
    // No table is allocated until a plug-in's function is tabulated: the
    // built-in function has the same values for every code and factor, which
    // the lookups answer without a table.
    std::unique_ptr<Tables> tables_storage_;
    std::atomic<const Tables*> tables_{nullptr};
};

} // namespace cam
