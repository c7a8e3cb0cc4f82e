#pragma once
// The location sensor the location window holds. Nothing starts it, and this build has no sensor
// behind it: the null source never reports a position.

#include <functional>

class LocationSensor {
public:
    virtual ~LocationSensor() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

    double accuracy = 1;
    double distance = 1;
    /// A new position (latitude, longitude), on the main thread.
    std::function<void(double latitude, double longitude)> onLocationChanged;
};

class NullLocationSensor : public LocationSensor {
public:
    void start() override {}
    void stop() override {}
    bool active() const override { return false; }
};
