// Records that keep only their newest part, so a long-running simulator stays small.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace fmsim::detail {

// Appends an item, forgetting the oldest beyond `limit` (0 keeps nothing).
template <typename T>
void pushBounded(std::deque<T>& ring, const T& item, std::size_t limit)
{
    if (limit == 0)
        return;
    if (ring.size() >= limit)
        ring.pop_front();
    ring.push_back(item);
}

// Keeps the last `limit` bytes appended.
inline void appendBounded(std::string& text, std::string_view bytes, std::size_t limit)
{
    text += bytes;
    if (text.size() > limit)
        text.erase(0, text.size() - limit);
}

}  // namespace fmsim::detail
