#pragma once
// A clock that stands still until a test moves it, and a random source that
// answers what the test queued.
#include <deque>
#include <vector>

#include "platform/Clock.h"

namespace vz::platform::testing {

class FakeClock : public Clock {
public:
    double secondsSinceMidnight() override { return now; }
    double now = 0.0;
};

class FakeRandom : public Random {
public:
    void seed(double s) override { seeds.push_back(s); }
    double next() override {
        if (values.empty()) return 0.5;
        const double v = values.front();
        values.pop_front();
        return v;
    }
    std::vector<double> seeds;
    std::deque<double> values;
};

} // namespace vz::platform::testing
