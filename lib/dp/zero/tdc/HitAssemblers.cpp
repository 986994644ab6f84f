#include "dp/zero/tdc/HitAssemblers.h"

#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp::zero {

HitAssemblers::HitAssemblers(const ZeroSettings& settings, const vocabulary::TotCorrectionTable& tot)
    : multi_hit(settings.dld.windows[0], result, 1024, 5),
      // Channel field width 6: the front end reports both edges of a pulse.
      quad(settings.input.channel_length, settings.dld.channel_roles, tot, settings.dld, result),
      group(settings.dld.windows, result),
      pair(settings.input.channel_length, tot, settings.dld.windows[0], result) {}

} // namespace dp::zero
