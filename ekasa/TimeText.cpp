#include "ekasa/TimeText.h"

#include <ctime>

#include "common/LocalTime.h"
#include "common/Utilities.h"
#include "platform/Clock.h"

namespace {

// yyyy-mm-ddThh:mm:ss followed by +hh:mm or -hh:mm.
std::string isoText(const std::tm& t, long utcOffsetSeconds) {
    std::string out;
    out.reserve(25);
    appendZeroPadded(out, t.tm_year + 1900L, 4);
    out += '-';
    appendZeroPadded(out, t.tm_mon + 1, 2);
    out += '-';
    appendZeroPadded(out, t.tm_mday, 2);
    out += 'T';
    appendZeroPadded(out, t.tm_hour, 2);
    out += ':';
    appendZeroPadded(out, t.tm_min, 2);
    out += ':';
    appendZeroPadded(out, t.tm_sec, 2);
    out += utcOffsetSeconds < 0 ? '-' : '+';
    long offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    appendZeroPadded(out, offset / 3600, 2);
    out += ':';
    appendZeroPadded(out, offset % 3600 / 60, 2);
    return out;
}

bool sameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

std::string isoNowWithOffset() {
    // Time and offset from the same conversion, so they cannot straddle a daylight-saving switch.
    std::tm now = localTimeNow();
    std::string text = isoText(now, now.tm_gmtoff);
    if (now.tm_year + 1900 < 2019 || (now.tm_year + 1900 == 2019 && now.tm_mon < 6))
        throw InvalidDateException("EKasa has not been implemented before " + text);
    return text;
}

std::string formatIsoDateTime(platform::TDateTime at) {
    const std::tm fields = platform::toTm(at);
    // Standard time first, so the repeated hour takes the standard offset; a local time that
    // neither reading gives back unchanged does not exist.
    for (int isDst : {0, 1}) {
        std::tm probe{};
        probe.tm_year = fields.tm_year;
        probe.tm_mon = fields.tm_mon;
        probe.tm_mday = fields.tm_mday;
        probe.tm_hour = fields.tm_hour;
        probe.tm_min = fields.tm_min;
        probe.tm_sec = fields.tm_sec;
        probe.tm_isdst = isDst;
        std::time_t instant = std::mktime(&probe);
        std::tm back = localTime(instant);
        if (sameFields(back, fields))
            return isoText(fields, back.tm_gmtoff);
    }
    throw InvalidLocalTime("Invalid local time " + isoText(fields, 0).substr(0, 19));
}
