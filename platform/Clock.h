#pragma once
namespace vz::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since local midnight, with fractions.
    virtual double secondsSinceMidnight() = 0;
};

class Random {
public:
    virtual ~Random() = default;
    virtual void seed(double seed) = 0;
    // A value in [0, 1).
    virtual double next() = 0;
};

} // namespace vz::platform
