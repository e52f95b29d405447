/*
 * Looks up a reason by its report word by scanning SkipReasons in order; an unknown word gives
 * nullopt.
 */
#include "batch/SkipReason.h"

namespace vz::batch {

std::optional<SkipReason> skipReasonNamed(std::string_view name) {
    for (const SkipReasonInfo& info : SkipReasons)
        if (info.name == name) return info.reason;
    return std::nullopt;
}

} // namespace vz::batch
