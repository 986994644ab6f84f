#include "cam/SharedBlobTables.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace cam {

namespace {

// One cached table. Its own mutex lets one caller build it while others
// asking for the same table wait, and callers of other tables do not.
template <class Table>
struct Slot {
    std::mutex building;
    std::weak_ptr<const Table> table;
};

// Weak references by key; a slot whose table is gone and that nobody is
// using is dropped when the map is next searched.
template <class Key, class Table>
class SlotMap {
public:
    std::shared_ptr<Slot<Table>> slot(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (it->first != key && it->second.use_count() == 1 && it->second->table.expired())
                it = slots_.erase(it);
            else
                ++it;
        }
        auto& entry = slots_[key];
        if (!entry) entry = std::make_shared<Slot<Table>>();
        return entry;
    }

private:
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<Slot<Table>>> slots_;
};

struct Cache {
    SlotMap<uintptr_t, BlobValues> values;
    SlotMap<std::pair<uintptr_t, int>, BlobShifts> shifts;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

uintptr_t identity(BlobFn function) { return reinterpret_cast<uintptr_t>(function); }

// Fills whichever tables are given, visiting the codes in increasing order.
void tabulate(BlobFn function, int factor, BlobValues* values, BlobShifts* shifts) {
    if (values) {
        values->amplitude.resize(kBlobCodeCount);
        values->third.resize(kBlobCodeCount);
    }
    if (shifts) shifts->shift.resize(kBlobCodeCount);
    unsigned code = 0;
    double out[3];
    for (int top = 0; top < 64; ++top)
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b)
                for (int bottom = 0; bottom < 64; ++bottom, ++code) {
                    out[0] = 0.0;
                    out[1] = 0.0;
                    out[2] = 0.0;
                    function(out, top, a, b, bottom);
                    if (values) {
                        values->amplitude[code] = out[1];
                        values->third[code] = out[2];
                    }
                    if (shifts) shifts->shift[code] = blob_shift_entry(out[0], factor);
                }
}

} // namespace

BlobTableSet shared_blob_tables(BlobFn function, const std::shared_ptr<const void>& source, int factor) {
    const auto value_slot = cache().values.slot(identity(function));
    const auto shift_slot = cache().shifts.slot({identity(function), factor});
    // Always values before shifts, so two builders cannot wait on each other.
    std::lock_guard<std::mutex> values_lock(value_slot->building);
    std::lock_guard<std::mutex> shifts_lock(shift_slot->building);
    BlobTableSet tables{value_slot->table.lock(), shift_slot->table.lock()};
    if (tables.values && tables.shifts) return tables;

    std::shared_ptr<BlobValues> values;
    std::shared_ptr<BlobShifts> shifts;
    if (!tables.values) {
        values = std::make_shared<BlobValues>();
        values->source = source;
    }
    if (!tables.shifts) {
        shifts = std::make_shared<BlobShifts>();
        shifts->source = source;
    }
    tabulate(function, factor, values.get(), shifts.get());
    if (values) {
        value_slot->table = values;
        tables.values = std::move(values);
    }
    if (shifts) {
        shift_slot->table = shifts;
        tables.shifts = std::move(shifts);
    }
    return tables;
}

} // namespace cam
