/*
 * Serves the shift, z and third value of a blob code from tables computed ahead of time from a
 * position function, which is either built in or loaded from a library. Function, tables and
 * exponent sit together in one State: a change builds a new State and swaps it in through
 * state_.update, while a lookup holds the State it read until it is done. The z scale lives
 * outside the State and applies from the next lookup. Changing the plug-in replaces only the
 * function, so build_blob_table has to follow before the tables show it.
 */
#include "cam/BlobTable.h"

#include <climits>
#include <cmath>
#include <string>

#include "cam/CameraKeys.h"
#include "core/errors.h"
#include "config/IConfiguration.h"
#include "core/Library.h"
#include "cam/SharedBlobTables.h"

namespace cam {

// The address also serves as a mark: tabulated compares against it to decide that no tables are
// needed.
double* default_blob(double out[3], int, int, int, int) {
    out[0] = 0.0;
    out[1] = 1.0;
    out[2] = 0.5;
    return out;
}

// Counts the halvings until 1 is left: 8 gives 3, and 6 goes to 3 and then 1, which gives 2.
int upscaling_exponent(int factor) {
    int exponent = 0;
    for (unsigned rest = factor < 1 ? 1u : static_cast<unsigned>(factor); rest > 1; rest >>= 1) ++exponent;
    return exponent;
}

int8_t blob_shift_entry(double position, int factor) {
    const double product = position * factor;
    if (!std::isfinite(product)) return 0;
    // Adding or subtracting one half before the cut rounds away from zero: 0.375 x 4 = 1.5 becomes
    // 2, and -1.5 becomes -2.
    const double rounded = std::trunc(product > 0 ? product + 0.5 : product < 0 ? product - 0.5 : 0.0);
    // The 8-bit cut of the integer value, without converting a double that
    // may lie far outside every integer range.
    int low = static_cast<int>(std::fmod(rounded, 256.0)); // -255 .. 255
    // Keeps the low byte and then reads it as signed: 200 becomes -56, and -200 becomes 56.
    low &= 0xFF;
    return static_cast<int8_t>(low >= 128 ? low - 256 : low);
}

int blob_z(double amplitude, double reference, double z_scale) {
    if (reference == 0.0) return 0;
    // Amplitude 1.5 against reference 1.0 with scale 100 gives 50.5, hence 50; equal amplitudes
    // give 0.5, hence 0.
    const double value = (amplitude / reference - 1.0) * z_scale + 0.5;
    // Must come before the limits: every comparison with NaN is false, so it would otherwise reach
    // the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool text_to_bool(const std::string& text) {
    static const char* const kTrue[] = {"1", "YES", "yes", "Yes", "true", "TRUE", "True"};
    for (const char* word : kTrue)
        if (text == word) return true;
    return false;
}

// A bound function with the library that holds its code.
struct BlobTable::Binding {
    BlobFn function = default_blob;
    std::string name;
    // Null for the built-in function. Holding it here ties the life of the loaded code to that of
    // the function pointer.
    std::unique_ptr<Library> library;
};

// What the lookups read, replaced as a whole. Null tables stand for the
// built-in function, whose values are the same for every code and factor.
struct BlobTable::State {
    // After set_blob_plugin this may be a newer function than the one the tables were computed
    // from.
    std::shared_ptr<const Binding> binding;
    BlobTableSet tables;
    int exponent = 0;
};

namespace {

void check_factor(int factor) {
    if (factor < 1) throw error::Parameter("BlobTable: Upscaling factor " + std::to_string(factor) + " is below 1");
}

} // namespace

// Works on a local Binding only, so a library or symbol that cannot be found raises before any
// shared state has changed.
std::shared_ptr<const BlobTable::Binding> BlobTable::load(const std::string& name) {
    auto binding = std::make_shared<Binding>();
    binding->library = std::make_unique<Library>(name.c_str());
    binding->function = binding->library->get_function<BlobFn>(ZK_BLOB_FUNCTION_NAME);
    if (!binding->function) throw error::NoLibrarySym("Library[51]: Could not find library symbol [blob]");
    binding->name = name;
    return binding;
}

std::unique_ptr<const BlobTable::State> BlobTable::tabulated(std::shared_ptr<const Binding> binding, int factor) {
    auto state = std::make_unique<State>();
    state->exponent = upscaling_exponent(factor);
    // The binding goes along with the function; it is still needed here, so it is moved into the
    // state only afterwards.
    if (binding->function != default_blob) state->tables = shared_blob_tables(binding->function, binding, factor);
    state->binding = std::move(binding);
    return state;
}

std::unique_ptr<const BlobTable::State> BlobTable::configured(const IConfiguration& config) {
    const std::string algorithm = config.get_string(cam::keys::kBlobAlgo, "NONE");
    // A default Binding carries default_blob and an empty name, which is what name() then returns.
    std::shared_ptr<const Binding> binding = algorithm == "NONE" ? std::make_shared<const Binding>()
                                                                 : load(algorithm);
    const int factor = config.get_int(cam::keys::kUnbinning, 1);
    check_factor(factor);
    return tabulated(std::move(binding), factor);
}

BlobTable::BlobTable(const IConfiguration& config)
    : z_scale_(config.get_double(cam::keys::kZScaleFactor, 1.0)), state_(configured(config)) {}

BlobTable::~BlobTable() = default;

void BlobTable::build_blob_table(int factor) {
    check_factor(factor);
    // Builds from the binding of the state being replaced, so a plug-in set earlier takes effect
    // in the tables here.
    state_.update([&](const State& current) { return tabulated(current.binding, factor); });
}

void BlobTable::set_blob_plugin(const std::string& name) {
    // Loaded ahead of the update, so a failure leaves the current state in place.
    auto binding = load(name);
    state_.update([&](const State& current) {
        // The copy shares the old tables and exponent; calc_blob and name() follow the new plug-in
        // at once, while shift, z and third_value do not.
        auto next = std::make_unique<State>(current);
        next->binding = std::move(binding);
        return std::unique_ptr<const State>(std::move(next));
    });
}

std::string BlobTable::name() const { return state_.read()->binding->name; }

std::pair<double, double> BlobTable::calc_blob(unsigned code) const {
    const auto state = state_.read();
    // Masked first so that each of the four 6-bit fields lies in 0 to 63: code 0x041083 splits
    // into 1, 1, 2 and 3.
    code &= kBlobCodeMask;
    double out[3] = {0.0, 0.0, 0.0};
    state->binding->function(out, static_cast<int>(code >> 18), static_cast<int>((code >> 12) & 63),
                             static_cast<int>((code >> 6) & 63), static_cast<int>(code & 63));
    return {out[0], out[1]};
}

int BlobTable::shift(unsigned code) const {
    const auto state = state_.read();
    const BlobShifts* shifts = state->tables.shifts.get();
    return shifts ? shifts->shift[code & kBlobCodeMask] : 0;
}

int BlobTable::z(unsigned code, unsigned ref) const {
    const auto state = state_.read();
    const BlobValues* values = state->tables.values.get();
    // The built-in amplitude is 1.0 for code and reference alike, so the result is 0 whatever the
    // scale.
    if (!values) return blob_z(1.0, 1.0, z_scale_.load());
    return blob_z(values->amplitude[code & kBlobCodeMask], values->amplitude[ref & kBlobCodeMask], z_scale_.load());
}

double BlobTable::third_value(unsigned code) const {
    const auto state = state_.read();
    const BlobValues* values = state->tables.values.get();
    // 0.5 is the third value default_blob writes.
    return values ? values->third[code & kBlobCodeMask] : 0.5;
}

int BlobTable::exponent() const { return state_.read()->exponent; }

} // namespace cam
