/*
 * Reads the local time of day with sub-second precision, and draws pseudo-random numbers in [0, 1)
 * from a 64-bit Mersenne Twister for the Random interface.
 */
#include "platform/qt/SystemClock.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace vz::platform::qt {

double SystemClock::secondsSinceMidnight() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // Hours, minutes and seconds come from local calendar time and the fraction from the epoch
    // count's microseconds, so 10:15:30 plus 250000 µs gives 36930.25.
    localtime_r(&t, &local);
    const double fraction =
        static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) / 1e6;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

void SystemRandom::seed(double seed) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof seed);
    // The double's bit pattern seeds the engine, not its rounded value, so 0.5 and 0.25 give
    // different sequences and an equal seed always repeats one.
    std::memcpy(&bits, &seed, sizeof bits);
    engine_.seed(bits);
}

double SystemRandom::next() {
    // Each call builds a fresh distribution over [0, 1) and draws once.
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
}

} // namespace vz::platform::qt
