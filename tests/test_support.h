// Small helpers shared by the tests: scratch folders that never touch the
// real home folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qd_test {

// A fresh folder below the build's scratch area, removed when done.
class Temp_Dir {
public:
    Temp_Dir() {
        const char* base = std::getenv("QD_TEST_TMP");
        std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
        std::random_device device;
        for (;;) {
            path_ = root / std::string("t").append(std::to_string(device()));
            if (std::filesystem::create_directories(path_)) break;
        }
    }
    ~Temp_Dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::ostringstream text(const std::string& s) {
    std::ostringstream out;
    out << s;
    return out;
}

} // namespace qd_test
