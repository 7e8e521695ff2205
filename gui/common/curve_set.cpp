// The default test shared by both effects.
#include "gui/common/curve_set.h"

namespace qd {

bool curve_matches_default(Curve& curve, const Curve& default_curve) {
    Curve_Proxy proxy(&curve);
    proxy.update_handles();
    return curve.equals_as_kept(default_curve);
}

} // namespace qd
