#include "cam/BlobTable.h"

#include <climits>
#include <cmath>

#include "core/errors.h"
#include "config/IConfiguration.h"
#include "core/Library.h"

namespace cam {

double* default_blob(double out[3], int, int, int, int) {
    out[0] = 0.0;
    out[1] = 1.0;
    out[2] = 0.5;
    return out;
}

int upscaling_exponent(int factor) {
    int exponent = 0;
    for (unsigned rest = factor < 1 ? 1u : static_cast<unsigned>(factor); rest > 1; rest >>= 1) ++exponent;
    return exponent;
}

int8_t blob_shift_entry(double position, int factor) {
    const double product = position * factor;
    if (!std::isfinite(product)) return 0;
    const double rounded = std::trunc(product > 0 ? product + 0.5 : product < 0 ? product - 0.5 : 0.0);
    // The 8-bit cut of the integer value, without converting a double that
    // may lie far outside every integer range.
    int low = static_cast<int>(std::fmod(rounded, 256.0));  // -255 .. 255
    low &= 0xFF;
    return static_cast<int8_t>(low >= 128 ? low - 256 : low);
}

int blob_z(double amplitude, double reference, double z_scale) {
    const double value = (amplitude / reference - 1.0) * z_scale + 0.5;
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// A bound function with the library that holds its code; shared so that a
// caller on another thread keeps the library loaded while it calls.
struct BlobTable::Binding {
    BlobFn function = default_blob;
    std::string name;
    std::unique_ptr<Library> library;
};

struct BlobTable::Tables {
    std::vector<double> amplitude = std::vector<double>(kBlobCodeCount);
    std::vector<int8_t> shift = std::vector<int8_t>(kBlobCodeCount);
    std::vector<double> third = std::vector<double>(kBlobCodeCount);
};

BlobTable::BlobTable(const IConfiguration& config) {
    z_scale_.store(config.get_double("CMOS:ZScaleFactor", 1.0));
    const std::string algorithm = config.get_string("CMOS:BlobAlgo", "NONE");
    if (algorithm == "NONE") {
        binding_ = std::make_shared<const Binding>();
    } else {
        set_blob_plugin(algorithm);
    }
    const int factor = config.get_int("CMOS:Unbinning", 1);
    exponent_.store(upscaling_exponent(factor));
    tabulate(factor);
}

BlobTable::~BlobTable() = default;

void BlobTable::build_blob_table(int factor) {
    exponent_.store(upscaling_exponent(factor));
    tabulate(factor);
}

void BlobTable::set_blob_plugin(const std::string& name) {
    auto binding = std::make_shared<Binding>();
    binding->library = std::make_unique<Library>(name.c_str());
    binding->function = binding->library->get_function<BlobFn>("blob");
    if (!binding->function) throw error::NoLibrarySym("Library[51]: Could not find library symbol [blob]");
    binding->name = name;
    std::atomic_store(&binding_, std::shared_ptr<const Binding>(std::move(binding)));
}

std::string BlobTable::name() const { return std::atomic_load(&binding_)->name; }

std::pair<double, double> BlobTable::calc_blob(unsigned code) const {
    const auto binding = std::atomic_load(&binding_);
    code &= kBlobCodeMask;
    double out[3] = {0.0, 0.0, 0.0};
    binding->function(out, static_cast<int>(code >> 18), static_cast<int>((code >> 12) & 63),
                      static_cast<int>((code >> 6) & 63), static_cast<int>(code & 63));
    return {out[0], out[1]};
}

int BlobTable::shift(unsigned code) const {
    const Tables* tables = tables_.load(std::memory_order_acquire);
    return tables ? tables->shift[code & kBlobCodeMask] : 0;
}

double BlobTable::amplitude(unsigned code) const {
    const Tables* tables = tables_.load(std::memory_order_acquire);
    return tables ? tables->amplitude[code & kBlobCodeMask] : 1.0;
}

int BlobTable::z(unsigned code, unsigned ref) const {
    return blob_z(amplitude(code), amplitude(ref), z_scale_.load());
}

double BlobTable::third_value(unsigned code) const {
    const Tables* tables = tables_.load(std::memory_order_acquire);
    return tables ? tables->third[code & kBlobCodeMask] : 0.5;
}

void BlobTable::tabulate(int factor) {
    // The binding is held for the whole run, so its library stays loaded
    // even if another thread binds a new plug-in meanwhile.
    const auto binding = std::atomic_load(&binding_);
    const BlobFn function = binding->function;
    if (function == default_blob && !tables_storage_) return;
    const bool fresh = !tables_storage_;
    if (fresh) tables_storage_ = std::make_unique<Tables>();
    Tables& tables = *tables_storage_;
    unsigned code = 0;
    double out[3];
    for (int top = 0; top < 64; ++top)
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b)
                for (int bottom = 0; bottom < 64; ++bottom, ++code) {
                    function(out, top, a, b, bottom);
                    tables.shift[code] = blob_shift_entry(out[0], factor);
                    tables.amplitude[code] = out[1];
                    tables.third[code] = out[2];
                }
    if (fresh) tables_.store(&tables, std::memory_order_release);
}

} // namespace cam
