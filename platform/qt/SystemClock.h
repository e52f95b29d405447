/*
 * Declares a Clock on local wall-clock time and a Random whose engine starts from a
 * std::random_device seed until seed() replaces it.
 */
#pragma once
#include <random>

#include "platform/Clock.h"

namespace vz::platform::qt {

// Local wall-clock time of day.
class SystemClock final : public Clock {
public:
    double secondsSinceMidnight() override;
};

class SystemRandom final : public Random {
public:
    void seed(double seed) override;
    double next() override;

private:
    std::mt19937_64 engine_{std::random_device{}()};
};

} // namespace vz::platform::qt
