#pragma once
// ISO 8601 date-time texts with the UTC offset, as eKasa wants them: 2024-03-05T09:07:03+01:00.

#include <stdexcept>
#include <string>

#include "common/FmException.h"
#include "platform/DateTime.h"

/// -506: the clock says that eKasa did not exist yet.
class InvalidDateException : public FmException {
public:
    explicit InvalidDateException(const std::string& message) : FmException(-506, message) {}
};

/// A local date-time that the time zone skips (the hour lost when daylight saving starts).
class InvalidLocalTime : public std::runtime_error {
public:
    explicit InvalidLocalTime(const std::string& message) : std::runtime_error(message) {}
};

/// The current local date-time with its UTC offset, both from one reading of the clock seam.
/// Throws InvalidDateException when the local date lies before 2019-07-01.
std::string isoNowWithOffset();

/// The local date-time `at` with the UTC offset that applies to it; in the repeated hour at the
/// end of daylight saving the standard offset. Throws InvalidLocalTime for a skipped local time.
std::string formatIsoDateTime(platform::TDateTime at);
