// Premiere's utility suite, served only when the host plays Premiere.
#include "host/app_suites.h"

#include "host/host.h"

namespace qdh {

namespace {
// Offers a Premiere-only suite whose callback finds the running host's service and counts each
// request that it accepts.
PF_Err wants_frames_to_match_entry(PF_ProgPtr effect_ref) {
    return Host::current().service<App_Suites>().wants_frames_to_match(effect_ref);
}
} // namespace

App_Suites::App_Suites(Host& host_) : host(host_) {
    utility_suite.EffectWantsCheckedOutFramesToMatchRenderPixelFormat = wants_frames_to_match_entry;
    if (host.app() == App::premiere) host.broker().add("PF Utility Suite", 4, &utility_suite);
}

PF_Err App_Suites::wants_frames_to_match(PF_ProgPtr effect_ref) {
    // The host's own address serves as the effect reference; any other is refused and not counted.
    if (effect_ref != &host) return PF_Err_BAD_CALLBACK_PARAM;
    ++frames_match;
    return PF_Err_NONE;
}

} // namespace qdh
