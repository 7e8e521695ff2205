// The blurs of the host layer types and their planes, compiled once for every
// file that runs one.
#include "kernels/box_blur.h"

namespace qd {

QD_HOST_LAYER_INSTANCES(, KernelBoxBlurHorizontalFull)
QD_HOST_LAYER_INSTANCES(, KernelBoxBlurVerticalFull)
QD_HOST_LAYER_INSTANCES(, Kernel_Box_Blur)
QD_HOST_PLANE_INSTANCES(, KernelBoxBlurHorizontalFull)
QD_HOST_PLANE_INSTANCES(, KernelBoxBlurVerticalFull)
QD_HOST_PLANE_INSTANCES(, Kernel_Box_Blur)

} // namespace qd
