#pragma once
// Fixed texts the auxiliary windows share.

namespace windowtexts {

/// The model did not take a bill a window made.
inline constexpr const char* billNotTaken = "Doklad nebol prijatý na spracovanie";
/// A typed text holds a character a bill cannot carry.
inline constexpr const char* textNotAllowed = "Text obsahuje nepovolené znaky";

}  // namespace windowtexts
