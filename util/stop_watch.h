// The clocks of timing scopes: an abstract stop watch, one on the wall clock
// and one that measures nothing (used while the debug log is off).
#pragma once

#include <cstdint>

namespace qd {

class Stop_Watch {
public:
    virtual ~Stop_Watch() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Seconds since start.
    virtual double elapsed_now() = 0;
    // Seconds from start to stop.
    virtual double elapsed() = 0;
};

// Wall-clock time as the time-of-day call gives it; constructing one starts it.
class Stop_Watch_System : public Stop_Watch {
public:
    Stop_Watch_System();
    void start() override;
    void stop() override;
    double elapsed_now() override;
    double elapsed() override;

private:
    std::int64_t start_seconds = 0;
    std::int32_t start_microseconds = 0;
    std::int64_t stop_seconds = 0;
    std::int32_t stop_microseconds = 0;
};

class Stop_Watch_Void : public Stop_Watch {
public:
    void start() override {}
    void stop() override {}
    double elapsed_now() override { return 0.0; }
    double elapsed() override { return 0.0; }
};

} // namespace qd
