// What the end-to-end tests share: a scratch home folder for the plug-in's
// log and crash files, and a test picture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/worlds.h"
#include "tests/test_support.h"

namespace qd_e2e {

using qdh::Picture;

// The plug-in's home folder and log file must exist before its first call,
// and HOME must point at them: a test never writes into the real home.
class Home {
public:
    // `plugin` names the log file, as the plug-in's log folder does.
    explicit Home(std::string plugin = "e2e_test") : name(std::move(plugin)) {
        std::filesystem::create_directories(dir.path() / "quendrel");
        qd_test::write_file(log_path(), "");
        setenv("HOME", dir.str().c_str(), 1);
    }
    std::filesystem::path log_path() const { return dir.path() / "quendrel" / (name + ".log"); }
    std::string log() const { return qd_test::read_file(log_path()); }
    std::vector<std::filesystem::path> crash_files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "quendrel"))
            if (entry.path().extension() == ".crash") found.push_back(entry.path());
        return found;
    }

private:
    std::string name;
    qd_test::Temp_Dir dir;
};

inline Picture test_picture(std::int64_t w, std::int64_t h) {
    Picture p(w, h);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            float* q = p.at(x, y);
            q[0] = static_cast<float>((x * 37 + y * 11) % 256) / 255.0f;
            q[1] = static_cast<float>((x * 5 + y * 71) % 256) / 255.0f;
            q[2] = static_cast<float>((x * y) % 256) / 255.0f;
            q[3] = 1.0f;
        }
    return p;
}

} // namespace qd_e2e
