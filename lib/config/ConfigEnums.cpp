#include "config/ConfigEnums.h"

namespace config {

// The objects hold nothing but their class, so they are initialised at
// compile time and are ready before any static constructor runs.
#define ZK_DEFINE_SHARED_VALUE(Class)    \
    namespace {                          \
    const Class shared_##Class{};        \
    }                                    \
    template <>                          \
    const Class& shared_value<Class>() { \
        return shared_##Class;           \
    }
ZK_CONFIG_SHARED_VALUES(ZK_DEFINE_SHARED_VALUE)
#undef ZK_DEFINE_SHARED_VALUE

} // namespace config
