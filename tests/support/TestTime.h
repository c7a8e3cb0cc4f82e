#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

/// Sets TZ and makes the C library read it again.
inline void setTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// Sets TZ for the lifetime of the object and restores the previous zone afterwards (also when the
// zone was changed again in between).
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setTimeZone(zone);
    }
    ~ZoneGuard() {
        if (old_.empty()) {
            unsetenv("TZ");
            tzset();
        } else {
            setTimeZone(old_.c_str());
        }
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::string old_;
};

/// The fields of a civil date and time (no day of the week, no daylight-saving flag).
inline std::tm civilTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Seconds since the epoch of a UTC date and time.
inline std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = civilTime(year, month, day, hour, minute, second);
    return timegm(&t);
}

/// Seconds since the epoch of a local date and time in the current time zone (not in a gap).
inline std::time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = civilTime(year, month, day, hour, minute, second);
    t.tm_isdst = -1;
    return std::mktime(&t);
}
