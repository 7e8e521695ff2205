#include "kernels/post_blur_mixin.h"

namespace qd {

#define QD_POST_BLUR_MIXIN_INSTANCE(L) template class Kernel_Post_Blur_Mixin<L, Implementation_Cpu>;
QD_HOST_LAYERS(QD_POST_BLUR_MIXIN_INSTANCE)
#undef QD_POST_BLUR_MIXIN_INSTANCE

} // namespace qd
