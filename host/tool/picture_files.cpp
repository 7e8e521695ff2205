// Picture files through OpenImageIO, and the tool's outputs.
#include "host/tool/picture_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace qdh::tool {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error(path + ": " + why);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const std::string t = trimmed(line); !t.empty()) lines.push_back(t);
    return lines;
}

// What the image libraries print on standard error while a file is read or
// written (libpng prints its own warnings and errors there): taken away from
// the terminal, so that the tool's one line is all a failure shows, and kept
// for that line's reason.
class Stderr_Capture {
public:
    Stderr_Capture() {
        std::fflush(stderr);
        file = std::tmpfile();
        if (file == nullptr) return;
        saved = ::dup(2);
        if (saved < 0 || ::dup2(::fileno(file), 2) < 0) {
            if (saved >= 0) ::close(saved);
            saved = -1;
        }
    }
    ~Stderr_Capture() {
        restore();
        if (file != nullptr) std::fclose(file);
    }
    Stderr_Capture(const Stderr_Capture&) = delete;
    Stderr_Capture& operator=(const Stderr_Capture&) = delete;

    // Ends the capture: the lines printed meanwhile.
    std::vector<std::string> lines() {
        restore();
        if (file == nullptr) return {};
        std::string text;
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        return lines_of(text);
    }

private:
    void restore() {
        if (saved < 0) return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }

    std::FILE* file = nullptr;
    int saved = -1;
};

// The reason for one line: OpenImageIO's error, its lines joined, and any
// line a library printed that says more than it; without either, `fallback`.
std::string reason(const std::string& library_error, const std::vector<std::string>& printed,
                   const std::string& fallback) {
    std::vector<std::string> parts = lines_of(library_error);
    for (const std::string& line : printed) {
        // A library's line starts with its name ("libpng error: ..."); the
        // same message relayed by OpenImageIO is not said twice.
        const auto colon = line.find(": ");
        const std::string message = colon == std::string::npos ? line : line.substr(colon + 2);
        if (library_error.find(message) == std::string::npos) parts.push_back(line);
    }
    if (parts.empty()) return fallback;
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// a * b, or nothing when that overflows: a header's numbers are anyone's.
std::optional<std::int64_t> product(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

std::string size_text(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

// What a header claims, read before OpenImageIO opens the file where its
// reader would allocate on opening: a run-length coded BMP is decoded whole
// as it is opened.
struct Claimed_Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The bytes its pixels take when they are stored plainly.
    std::optional<std::int64_t> pixel_bytes;
};

std::optional<Claimed_Size> bmp_claim(std::ifstream& in) {
    unsigned char h[34] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const auto got = in.gcount();
    in.clear();
    in.seekg(0);
    auto u16 = [&](int at) { return std::int64_t{h[at]} | std::int64_t{h[at + 1]} << 8; };
    auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    auto s32 = [&](int at) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(u32(at))));
    };
    if (got < 26 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
    const std::int64_t header = u32(14);
    Claimed_Size claim;
    std::int64_t bits = 0, compression = 0;
    if (header == 12) { // the oldest header: 16-bit sizes, never compressed
        claim.width = u16(18);
        claim.height = u16(20);
        bits = u16(24);
    } else if ((header == 40 || header == 52 || header == 56 || header == 108 || header == 124) && got >= 34) {
        claim.width = s32(18);
        claim.height = std::abs(s32(22)); // negative: rows stored top-down
        bits = u16(28);
        compression = u32(30);
    } else {
        return std::nullopt;
    }
    // Plain rows (no compression) are padded to four bytes.
    if (compression == 0 && bits > 0 && bits <= 32 && claim.width > 0)
        claim.pixel_bytes = product((claim.width * bits + 31) / 32 * 4, claim.height);
    return claim;
}

// Formats whose files hold their pixels plainly: a header claiming more than
// the file holds is damaged, however small the claim.
std::optional<std::int64_t> plain_pixel_bytes(const OIIO::ImageInput& input, const OIIO::ImageSpec& spec) {
    if (std::strcmp(input.format_name(), "pnm") != 0) return std::nullopt;
    // PBM packs eight pixels to a byte; the text forms take at least as
    // many bytes as the binary ones. (The reader gives the bits as a float.)
    const auto bits = std::lround(
        spec.get_float_attribute("oiio:BitsPerSample", static_cast<float>(spec.format.size() * 8)));
    const auto row_bits = product(std::int64_t{spec.width} * spec.nchannels, bits);
    return row_bits ? product((*row_bits + 7) / 8, spec.height) : std::nullopt;
}

void check_claim(const std::string& path, std::int64_t width, std::int64_t height, std::int64_t channels,
                 std::optional<std::int64_t> pixel_bytes, std::int64_t file_bytes) {
    if (pixel_bytes && file_bytes >= 0 && *pixel_bytes > file_bytes)
        fail(path, "the header claims a picture of " + size_text(width, height) + " (" +
                       std::to_string(*pixel_bytes) + " bytes of pixels) but the file holds " +
                       std::to_string(file_bytes) + " bytes");
    // The sides first: their product then cannot overflow.
    if (width > max_picture_side || height > max_picture_side ||
        width * height > max_picture_samples / std::max<std::int64_t>(channels, 4)) {
        std::string claimed = size_text(width, height);
        if (channels > 4) claimed += " of " + std::to_string(channels) + " channels";
        fail(path, "the header claims a picture of " + claimed +
                       ", larger than the host tool reads (at most " + std::to_string(max_picture_side) +
                       " a side and " + size_text(16384, 16384) + " of 4 channels)");
    }
}

} // namespace

Picture read_picture(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) fail(path, "no such file");
    if (std::filesystem::is_directory(status)) fail(path, "a folder, not a file");
    if (!std::filesystem::is_regular_file(status)) fail(path, "not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file) fail(path, std::string("cannot read file: ") + std::strerror(errno));
    const auto size = std::filesystem::file_size(path, error);
    const std::int64_t file_bytes = error ? -1 : static_cast<std::int64_t>(size);
    if (const auto claim = bmp_claim(file))
        check_claim(path, claim->width, claim->height, 3, claim->pixel_bytes, file_bytes);
    file.close();

    Stderr_Capture capture;
    std::unique_ptr<OIIO::ImageInput> input;
    try {
        // Pictures are kept with straight (unassociated) alpha, as the host
        // hands them to effects; the reader must not premultiply.
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        input = OIIO::ImageInput::open(path, &config);
    } catch (const std::exception& e) {
        fail(path, "cannot read image: " + reason(e.what(), capture.lines(), "its reader failed"));
    }
    if (!input)
        fail(path, "cannot read image: " + reason(OIIO::geterror(), capture.lines(), "not a picture OpenImageIO reads"));
    const OIIO::ImageSpec& spec = input->spec();
    if (spec.width <= 0 || spec.height <= 0)
        fail(path, "the header claims an empty picture of " + size_text(spec.width, spec.height));
    if (spec.depth != 1) fail(path, "a volume of depth " + std::to_string(spec.depth) + ", not a flat picture");
    if (spec.nchannels <= 0) fail(path, "a picture without channels");
    check_claim(path, spec.width, spec.height, spec.nchannels, plain_pixel_bytes(*input, spec), file_bytes);

    // A strip of rows at a time in the file's own type, turned into float
    // here and put into the picture's RGBA pixels: OpenImageIO, asked for
    // float, would convert through a buffer of its own of 64 MiB whatever
    // the picture's size, and read whole, it reads through one as well.
    Picture picture(spec.width, spec.height);
    const int channels = spec.nchannels;
    const int alpha = spec.alpha_channel >= 0 ? spec.alpha_channel : (channels == 4 ? 3 : (channels == 2 ? 1 : -1));
    const bool tiled = spec.tile_width > 0 && spec.tile_height > 0;
    // Strips as OpenImageIO's own reads take them (its readers decode the
    // blocks of one read at once, on several threads); a tiled file's are
    // whole rows of tiles. A strip holds no more than the picture, which the
    // size check bounds.
    constexpr std::int64_t strip = 256;
    const std::int64_t rows = std::min<std::int64_t>(
        spec.height, tiled ? (strip + spec.tile_height - 1) / spec.tile_height * spec.tile_height : strip);
    // Read in the file's type (OpenImageIO counts only "unknown" as that),
    // unless the channels are of several types: those it converts itself.
    OIIO::TypeDesc file_type = spec.format;
    for (const OIIO::TypeDesc& t : spec.channelformats)
        if (t != spec.channelformats.front()) file_type = OIIO::TypeDesc::UNKNOWN;
    if (!spec.channelformats.empty() && file_type != OIIO::TypeDesc::UNKNOWN) file_type = spec.channelformats.front();
    const bool mixed = file_type == OIIO::TypeDesc::UNKNOWN;
    const bool convert_here = !mixed && file_type != OIIO::TypeDesc::FLOAT;
    const OIIO::TypeDesc read_type = mixed ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UNKNOWN;
    const std::int64_t strip_values = rows * spec.width * channels;
    std::vector<float> values(static_cast<std::size_t>(strip_values));
    std::vector<unsigned char> raw(convert_here ? static_cast<std::size_t>(strip_values) * file_type.size() : 0);
    void* const target = convert_here ? static_cast<void*>(raw.data()) : static_cast<void*>(values.data());
    bool read = true;
    try {
        for (std::int64_t y = 0; y < picture.height && read; y += rows) {
            const int begin = spec.y + static_cast<int>(y);
            const int end = spec.y + static_cast<int>(std::min(picture.height, y + rows));
            read = tiled ? input->read_tiles(0, 0, spec.x, spec.x + spec.width, begin, end, spec.z, spec.z + 1, 0,
                                             channels, read_type, target)
                         : input->read_scanlines(0, 0, begin, end, spec.z, 0, channels, read_type, target);
            const std::int64_t count = (end - begin) * picture.width;
            if (read && convert_here)
                read = OIIO::convert_pixel_values(file_type, raw.data(), OIIO::TypeDesc::FLOAT, values.data(),
                                                  static_cast<int>(count * channels));
            for (std::int64_t i = 0; read && i < count; ++i) {
                const float* p = &values[static_cast<std::size_t>(i * channels)];
                float* q = picture.at(0, y) + i * 4;
                if (channels >= 3) {
                    q[0] = p[0], q[1] = p[1], q[2] = p[2];
                } else {
                    q[0] = q[1] = q[2] = p[0];
                }
                q[3] = alpha >= 0 ? p[alpha] : 1.0f;
            }
        }
    } catch (const std::exception& e) {
        fail(path, "cannot read image: " + reason(e.what(), capture.lines(), "its reader failed"));
    }
    if (!read)
        fail(path, "cannot read image: " +
                       reason(input->geterror(), capture.lines(), "its pixels cannot be read (cut short or damaged)"));
    input->close();
    return picture;
}

Output_File::Output_File(std::string path) : target(std::move(path)) {
    const std::filesystem::path p(target);
    std::error_code error;
    if (p.filename().empty() || std::filesystem::is_directory(p, error)) fail(target, "a folder, not a file");
    const std::filesystem::path folder = p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
    if (!std::filesystem::is_directory(folder, error)) fail(target, "cannot write: no folder " + folder.string());
    // The temporary name keeps the ending: OpenImageIO picks the format of
    // a picture by it.
    temp = (p.parent_path() / (".qdhost-" + std::to_string(::getpid()) + "-" + p.filename().string())).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail(target, std::string("cannot write: ") + std::strerror(errno));
    ::close(fd);
}

Output_File::~Output_File() {
    if (committed) return;
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
}

void Output_File::commit() {
    std::error_code error;
    std::filesystem::rename(temp, target, error);
    if (error) fail(target, "cannot write: " + error.message());
    committed = true;
}

void commit_together(const std::vector<Output_File*>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->commit();
        } catch (...) {
            for (std::size_t j = 0; j < i; ++j) {
                std::error_code ignored;
                std::filesystem::remove(files[j]->path(), ignored);
            }
            throw;
        }
    }
}

void check_picture_writer(const std::string& path) {
    Stderr_Capture capture;
    if (!OIIO::ImageOutput::create(path)) {
        OIIO::geterror(); // the reason is ours to give
        fail(path, "no image writer for this file type");
    }
}

void write_picture(const Picture& picture, Output_File& file, int bits) {
    const std::string& path = file.path();
    OIIO::TypeDesc type = bits == 8    ? OIIO::TypeDesc::UINT8
                          : bits == 16 ? OIIO::TypeDesc::UINT16
                          : bits == 32 ? OIIO::TypeDesc::FLOAT
                                       : OIIO::TypeDesc::UNKNOWN;
    if (type == OIIO::TypeDesc::UNKNOWN) fail(path, "unsupported bit depth " + std::to_string(bits));
    if (picture.width <= 0 || picture.height <= 0) fail(path, "empty picture");

    Stderr_Capture capture;
    auto output = OIIO::ImageOutput::create(path);
    if (!output) {
        OIIO::geterror();
        fail(path, "no image writer for this file type");
    }
    OIIO::ImageSpec spec(static_cast<int>(picture.width), static_cast<int>(picture.height), 4, type);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (!output->open(file.temporary(), spec))
        fail(path, "cannot write: " + reason(output->geterror(), capture.lines(), "its writer failed"));
    bool written = true;
    if (bits == 32) {
        written = output->write_image(OIIO::TypeDesc::FLOAT, picture.rgba.data());
    } else {
        // Whole numbers hold 0 .. 1 only: the pixels are clipped a strip of
        // rows at a time, so the picture is never held twice (the writer's
        // conversion, too, holds a strip at a time).
        const std::int64_t row = picture.width * 4;
        constexpr std::int64_t rows = 256;
        std::vector<float> strip;
        for (std::int64_t y = 0; y < picture.height && written; y += rows) {
            const std::int64_t end = std::min(picture.height, y + rows);
            strip.assign(picture.rgba.begin() + y * row, picture.rgba.begin() + end * row);
            for (float& v : strip) v = std::clamp(v, 0.0f, 1.0f);
            written = output->write_scanlines(static_cast<int>(y), static_cast<int>(end), 0, OIIO::TypeDesc::FLOAT,
                                              strip.data());
        }
    }
    written = output->close() && written;
    if (!written) fail(path, "cannot write: " + reason(output->geterror(), capture.lines(), "its writer failed"));
}

void write_picture(const Picture& picture, const std::string& path, int bits) {
    Output_File file(path);
    write_picture(picture, file, bits);
    file.commit();
}

void write_text(const std::string& text, Output_File& file) {
    std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) fail(file.path(), "cannot write file");
}

} // namespace qdh::tool
