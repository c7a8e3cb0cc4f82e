/*
 * Converts times to local calendar fields, returned by value; localTimeNow() takes the same locked
 * path.
 */
#include "common/LocalTime.h"

#include <mutex>

#include "platform/Clock.h"

std::tm localTime(std::time_t time) {
    static std::mutex lock;
    std::tm result{};
    std::lock_guard<std::mutex> guard(lock);
    localtime_r(&time, &result);
    return result;
}

std::tm localTimeNow() {
    return localTime(platform::timeNow());
}
