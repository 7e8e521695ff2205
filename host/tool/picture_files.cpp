// Picture files through OpenImageIO.
#include "host/tool/picture_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace qdh::tool {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error(path + ": " + why);
}

} // namespace

Picture read_picture(const std::string& path) {
    if (!std::filesystem::exists(path)) fail(path, "no such file");
    // Pictures are kept with straight (unassociated) alpha, as the host hands
    // them to effects; the reader must not premultiply.
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) fail(path, "cannot read image: " + OIIO::geterror());
    const OIIO::ImageSpec& spec = input->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.nchannels <= 0 || spec.depth != 1)
        fail(path, "unsupported image layout");
    const int channels = spec.nchannels;
    std::vector<float> raw(static_cast<std::size_t>(spec.width) * spec.height * channels);
    if (!input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, raw.data()))
        fail(path, "cannot read image: " + input->geterror());
    input->close();

    Picture picture(spec.width, spec.height);
    const int alpha = spec.alpha_channel >= 0 ? spec.alpha_channel : (channels == 4 ? 3 : (channels == 2 ? 1 : -1));
    for (std::int64_t i = 0; i < picture.width * picture.height; ++i) {
        const float* p = &raw[static_cast<std::size_t>(i * channels)];
        float* q = &picture.rgba[static_cast<std::size_t>(i * 4)];
        if (channels >= 3) {
            q[0] = p[0], q[1] = p[1], q[2] = p[2];
        } else {
            q[0] = q[1] = q[2] = p[0];
        }
        q[3] = alpha >= 0 ? p[alpha] : 1.0f;
    }
    return picture;
}

void write_picture(const Picture& picture, const std::string& path, int bits) {
    OIIO::TypeDesc type = bits == 8    ? OIIO::TypeDesc::UINT8
                          : bits == 16 ? OIIO::TypeDesc::UINT16
                          : bits == 32 ? OIIO::TypeDesc::FLOAT
                                       : OIIO::TypeDesc::UNKNOWN;
    if (type == OIIO::TypeDesc::UNKNOWN) fail(path, "unsupported bit depth " + std::to_string(bits));
    if (picture.width <= 0 || picture.height <= 0) fail(path, "empty picture");

    const std::filesystem::path target(path);
    const std::filesystem::path temp =
        target.parent_path() /
        (".qdhost-" + std::to_string(::getpid()) + "-" + target.filename().string());
    // OpenImageIO picks the format by the file name's ending, so the
    // temporary name keeps it.
    auto output = OIIO::ImageOutput::create(target.string());
    if (!output) fail(path, "no image writer for this file type");
    OIIO::ImageSpec spec(static_cast<int>(picture.width), static_cast<int>(picture.height), 4, type);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!output->open(temp.string(), spec)) fail(path, "cannot write: " + output->geterror());
    std::vector<float> clipped;
    const float* data = picture.rgba.data();
    if (bits != 32) {
        clipped.assign(picture.rgba.begin(), picture.rgba.end());
        for (float& v : clipped) v = std::clamp(v, 0.0f, 1.0f);
        data = clipped.data();
    }
    const bool written = output->write_image(OIIO::TypeDesc::FLOAT, data);
    const std::string why = written ? std::string() : output->geterror();
    output->close();
    if (!written) {
        std::filesystem::remove(temp);
        fail(path, "cannot write: " + why);
    }
    std::error_code err;
    std::filesystem::rename(temp, target, err);
    if (err) {
        std::filesystem::remove(temp);
        fail(path, "cannot write: " + err.message());
    }
}

} // namespace qdh::tool
