// What the kernel tests over the sets share: the check that a case ran its
// set's copies and no wider set's, and the layer types a case runs in turn.
#pragma once

#include <gtest/gtest.h>

#include "kernels/isa/dispatch.h"
#include "kernels/layer.h"

namespace qd_test {

// The ran record since it was last taken holds `set` and no wider set:
// `what` ran that set's copies, and the dispatch held it to the scope.
inline void expect_ran_no_wider_than(qd::simd::Set set, const char* what) {
    const unsigned ran = qd::simd::take_ran_record();
    const unsigned bit = 1u << static_cast<unsigned>(set);
    EXPECT_NE(ran & bit, 0u) << what << " never ran " << qd::simd::name_of(set);
    EXPECT_EQ(ran & ~(2 * bit - 1), 0u) << "a set wider than " << qd::simd::name_of(set) << " ran in " << what;
}

// The same for a case that may run no copy at all: none wider than `set`.
inline void expect_ran_nothing_wider_than(qd::simd::Set set, const char* what) {
    const unsigned ran = qd::simd::take_ran_record();
    const unsigned bit = 1u << static_cast<unsigned>(set);
    EXPECT_EQ(ran & ~(2 * bit - 1), 0u) << "a set wider than " << qd::simd::name_of(set) << " ran in " << what;
}

// check.template operator()<L>(name) for each host layer type, and for each
// plane type.
template <class Check>
void for_each_host_layer(Check check) {
    check.template operator()<qd::Layer_Argb_8u>("Argb_8u");
    check.template operator()<qd::Layer_Bgra_8u>("Bgra_8u");
    check.template operator()<qd::Layer_Argb_16u>("Argb_16u");
    check.template operator()<qd::Layer_Bgra_16u>("Bgra_16u");
    check.template operator()<qd::Layer_Argb_32f>("Argb_32f");
    check.template operator()<qd::Layer_Bgra_32f>("Bgra_32f");
}
template <class Check>
void for_each_plane(Check check) {
    check.template operator()<qd::Layer<unsigned char>>("plane 8u");
    check.template operator()<qd::Layer<unsigned short>>("plane 16u");
    check.template operator()<qd::Layer<float>>("plane 32f");
}

} // namespace qd_test
