#pragma once
// The stored form of the EET and e-mail passwords in "config.ini": each byte shifted by the
// build's scramble key and followed by a random byte, in Base64. It only keeps the passwords from
// being read at a glance; the file itself is owner-only.

#include <string>

/// The stored form; differs from call to call. An empty password gives an empty text.
std::string scramblePassword(const std::string& password);

/// The password of a stored form (the bytes at odd positions are dropped).
std::string unscramblePassword(const std::string& stored);
