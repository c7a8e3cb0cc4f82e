/*
 * Picks the scripted fault that applies to a frame, uses it up, and works out when a slow span
 * releases a reply. received() must see a frame before take() does, because conditions on earlier
 * questions read its counts.
 */
#include "tools/fmsim/Faults.h"

namespace fmsim::detail {

std::optional<Fault> FaultBook::take(Fault::Kind kind, std::uint8_t command, std::size_t frame, std::size_t block)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->command && *it->command != command) || (it->frame && *it->frame != frame) ||
            it->variable)
            continue;
        if (kind == Fault::Kind::Upload && it->block != block)
            continue;
        // Copied first because erase() invalidates the iterator. A negative count is never
        // lowered, so that fault stays.
        Fault found = *it;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return found;
    }
    return std::nullopt;
}

void FaultBook::received(const Frame& frame)
{
    current_ = frame.command == 0x92 && !frame.fields.empty() ? frame.fields[0] : std::string();
    if (!current_.empty())
        ++asked_[current_];
}

int FaultBook::asked(const std::string& code) const
{
    const auto found = asked_.find(code);
    return found == asked_.end() ? 0 : found->second;
}

// received() has already counted this frame, so its own question is subtracted: with `after` set
// to B41 and 2, a fault on B41 itself acts on the third such question (3 - 1 = 2).
std::optional<Fault> FaultBook::take(Fault::Kind kind, const Frame& frame)
{
    const bool question = frame.command == 0x92 && !frame.fields.empty();
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || !it->variable)
            continue;
        if (!question || frame.fields[0] != *it->variable)
            continue;
        // The questions before this frame.
        if (it->after && asked(it->after->first) - (current_ == it->after->first ? 1 : 0) < it->after->second)
            continue;
        Fault found = *it;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return found;
    }
    return take(kind, frame.command, frame.index);
}

std::optional<std::chrono::steady_clock::time_point> FaultBook::spanDue(const Frame& frame)
{
    if (!span)
        return std::nullopt;
    if (!span->start) {
        // The count drops only on a matching command: from 2, the first match leaves 1 and the
        // second reaches 0 and starts the span. Calling again for the same frame would count it
        // twice.
        const bool starts = span->fromFrame ? frame.index >= *span->fromFrame
                                            : frame.command == span->command && --span->occurrencesLeft <= 0;
        if (!starts)
            return std::nullopt;
        span->start = frame.received;
    }
    const auto end = *span->start + span->span.length;
    if (frame.received < *span->start || frame.received >= end)
        return std::nullopt;
    // Frozen replies share the span's end, while a slow one may fall due after it.
    return span->span.frozen ? end : frame.received + span->span.pick(frame.index);
}

}  // namespace fmsim::detail
