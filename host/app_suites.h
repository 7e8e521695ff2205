// Application-level suites of the simulated host that belong to no other
// service: Premiere's "PF Utility Suite".
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/ae_effect.h"

namespace qdh {

class Host;

class App_Suites {
public:
    explicit App_Suites(Host& host);
    App_Suites(const App_Suites&) = delete;
    App_Suites& operator=(const App_Suites&) = delete;

    // How often the plug-in asked for checked-out frames in the render's
    // pixel format.
    std::int64_t frames_match_requests() const { return frames_match.load(); }

    PF_Err wants_frames_to_match(PF_ProgPtr effect_ref);

private:
    Host& host;
    PF_UtilitySuite4 utility_suite{};
    std::atomic<std::int64_t> frames_match{0};
};

} // namespace qdh
