#include "tools/fmsim/Faults.h"

namespace fmsim::detail {

std::optional<Fault> FaultBook::take(Fault::Kind kind, std::uint8_t command, std::size_t frame, std::size_t block)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->command && *it->command != command) || (it->frame && *it->frame != frame))
            continue;
        if (kind == Fault::Kind::Upload && it->block != block)
            continue;
        Fault found = *it;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return found;
    }
    return std::nullopt;
}

}  // namespace fmsim::detail
