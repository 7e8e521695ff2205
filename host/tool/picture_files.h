// Reading and writing pictures with OpenImageIO for the host tool. Files are
// written to a temporary name beside the target and renamed only when whole,
// so a failure never leaves a half-written output.
#pragma once

#include <string>

#include "host/worlds.h"

namespace qdh::tool {

// Reads any format OpenImageIO knows (PNG, TIFF, EXR, JPEG, ...) as float
// RGBA; grey gains colour channels, a missing alpha becomes 1. Throws
// std::runtime_error naming the file and the problem.
Picture read_picture(const std::string& path);

// Writes with 8, 16 or 32 (float) bits per channel; the format follows the
// file's ending. Throws std::runtime_error naming the file and the problem.
void write_picture(const Picture& picture, const std::string& path, int bits);

} // namespace qdh::tool
