// The post-blur mixers of the host layer types, compiled once for every file
// that runs one.
#include "kernels/post_blur_mixin.h"

namespace qd {

QD_HOST_LAYER_INSTANCES(, Kernel_Post_Blur_Mixin)

} // namespace qd
