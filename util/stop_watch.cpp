// The wall-clock stop watch of timing scopes.
#include "util/stop_watch.h"

#include <sys/time.h>

namespace qd {

namespace {

// Measures spans by storing time-of-day readings as seconds and microseconds and subtracting them
// on request, so a change of the system clock between two readings changes the result.
void now(std::int64_t& seconds, std::int32_t& microseconds) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    seconds = static_cast<std::int64_t>(tv.tv_sec);
    microseconds = static_cast<std::int32_t>(tv.tv_usec);
}

// The microsecond part may be negative: from 10 s 900000 to 12 s 100000 is 2 - 0.8 = 1.2.
double difference(std::int64_t s0, std::int32_t us0, std::int64_t s1, std::int32_t us1) {
    return static_cast<double>(s1 - s0) + static_cast<double>(us1 - us0) / 1e6;
}

} // namespace

// Until it is stopped, start to stop spans nothing.
Stop_Watch_System::Stop_Watch_System() {
    start();
    stop_seconds = start_seconds;
    stop_microseconds = start_microseconds;
}

void Stop_Watch_System::start() { now(start_seconds, start_microseconds); }

void Stop_Watch_System::stop() { now(stop_seconds, stop_microseconds); }

// Leaves the stored stop time alone, so it can be read repeatedly while running.
double Stop_Watch_System::elapsed_now() {
    std::int64_t s;
    std::int32_t us;
    now(s, us);
    return difference(start_seconds, start_microseconds, s, us);
}

double Stop_Watch_System::elapsed() {
    return difference(start_seconds, start_microseconds, stop_seconds, stop_microseconds);
}

} // namespace qd
