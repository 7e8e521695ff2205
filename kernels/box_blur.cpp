#include "kernels/box_blur.h"

namespace qd {

#define QD_BOX_BLUR_INSTANCE(L)                                                                                        \
    template class KernelBoxBlurHorizontalFull<L, Implementation_Cpu>;                                                 \
    template class KernelBoxBlurVerticalFull<L, Implementation_Cpu>;                                                   \
    template class Kernel_Box_Blur<L, Implementation_Cpu>;
QD_BOX_BLUR_LAYERS(QD_BOX_BLUR_INSTANCE)
#undef QD_BOX_BLUR_INSTANCE

} // namespace qd
