// The host tool's files: pictures read and written with OpenImageIO, and
// every output written to a temporary name beside its target and renamed
// only when the whole run has succeeded, so a failure never leaves an output
// behind, whole or half-written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/worlds.h"

namespace qdh::tool {

// The largest picture the tool reads: each side at most max_picture_side
// pixels, and width * height * max(channels, 4) at most max_picture_samples
// (a 16384 x 16384 float RGBA frame, 4 GiB). A header claiming more is taken
// for a damaged file and refused before any of its pixels are held.
constexpr std::int64_t max_picture_side = 65536;
constexpr std::int64_t max_picture_samples = std::int64_t{1} << 30;

// Reads any format OpenImageIO knows (PNG, TIFF, EXR, JPEG, ...) as float
// RGBA; grey gains colour channels, a missing alpha becomes 1. The pixels are
// read straight into the picture, so reading holds little more than the
// picture itself. Throws std::runtime_error naming the file and the problem
// in one line; what the image libraries print meanwhile goes into that line
// rather than onto standard error.
Picture read_picture(const std::string& path);

// An output of the run. Made before the work, it shows at once that the
// target can be written: its temporary file is created then, empty. What is
// written goes to the temporary file, which takes the target's name only on
// commit; an output dropped uncommitted removes its temporary file.
class Output_File {
public:
    // Throws std::runtime_error naming the file when the target is a folder,
    // its folder is missing or a file cannot be created there.
    explicit Output_File(std::string path);
    ~Output_File();
    Output_File(const Output_File&) = delete;
    Output_File& operator=(const Output_File&) = delete;

    const std::string& path() const { return target; }
    const std::string& temporary() const { return temp; }
    void commit();

private:
    std::string target;
    std::string temp;
    bool committed = false;
};

// Commits each in turn; when one fails, the ones already committed are
// removed again, so the run leaves none of them.
void commit_together(const std::vector<Output_File*>& files);

// Throws std::runtime_error unless OpenImageIO has a writer for the file's
// ending.
void check_picture_writer(const std::string& path);

// Writes with 8, 16 or 32 (float) bits per channel into the output's
// temporary file; the format follows the target's ending. Throws
// std::runtime_error naming the file and the problem.
void write_picture(const Picture& picture, Output_File& file, int bits);
// The same to a file of its own, committed at once.
void write_picture(const Picture& picture, const std::string& path, int bits);

void write_text(const std::string& text, Output_File& file);

} // namespace qdh::tool
