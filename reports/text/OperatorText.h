#pragma once
// Texts that an operator types (descriptions, names, invoice numbers, location fields) are pasted
// into receipt text, where ESC, '^' attributes and "~hh" bytes are commands.

#include <string>

/// Code and text of the refusal.
inline constexpr short unsafeSequenceCode = -553;
inline constexpr const char* unsafeSequenceText = "Nepovolená sekvencia v doklade";

/// False when the text holds ESC or any other byte below 0x20, '^' or '~'.
bool isSafeOperatorText(const std::string& text);

/// Throws FmException -553 "Nepovolená sekvencia v doklade" unless isSafeOperatorText.
void checkOperatorText(const std::string& text);

/// The same check on a line, ignoring one final CR LF (the line end the caller added).
void checkOperatorLine(const std::string& line);
