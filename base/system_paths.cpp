// What the framework asks of the operating system.
#include "base/system_paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "util/assert.h"
#include "util/thread_pool.h"

namespace qd {

// An empty HOME or HOMEPATH counts as unset and the next choice is tried: "", null and
// "/Users/ann" give "/Users/ann/", and three nulls give "/".
std::string home_folder_from(const char* home, const char* homepath, const char* password_home) {
    std::string folder;
    if (home != nullptr && home[0] != '\0')
        folder = home;
    else if (homepath != nullptr && homepath[0] != '\0')
        folder = homepath;
    else if (password_home != nullptr)
        folder = password_home;
    return folder + "/";
}

std::string home_folder() {
    const char* password_home = nullptr;
    if (const passwd* entry = getpwuid(getuid())) password_home = entry->pw_dir;
    return home_folder_from(std::getenv("HOME"), std::getenv("HOMEPATH"), password_home);
}

std::string user_folder(bool create) {
    const std::string folder = home_folder() + "quendrel/";
    // mkdir also fails when the folder already exists, so its result says little; only the last
    // level is created, with the mode cut down by the umask.
    if (create) (void)mkdir(folder.c_str(), 0777);
    return folder;
}

std::string folder_of_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

std::string module_folder() {
    Dl_info info{};
    // Looking up this function's own address yields the binary that contains this code, not the
    // host application that loaded it.
    if (dladdr(reinterpret_cast<const void*>(&module_folder), &info) == 0 || info.dli_fname == nullptr)
        return "./";
    return folder_of_path(info.dli_fname);
}

long num_threads_of(long requested, long hardware) {
    // With 8 CPUs, a request of 3 stays 3, while 16, 0 and -1 all become 8.
    const long h = hardware < 1 ? 1 : hardware;
    return (requested < 1 || requested > h) ? h : requested;
}

long num_threads(long requested) {
    return num_threads_of(requested, usable_cpu_count());
}

std::string os_name() { return "OSX"; }

long memory_alignment() { return 64; }

void memory_hook(void*, long) {}

void find_files(std::vector<std::string>& files, const std::string& folder,
                const std::string& extension, bool recursive) {
    if (recursive) throw_assert("recursive == false", "feature not implemented", "base/system_dependencies", 191);
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing, so the caller cannot tell it from one without
    // matches.
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const auto dot = name.rfind('.');
        // "a.tar.gz" gives "gz" and "README" gives "README"; the entries "." and ".." give an
        // empty extension, so "*" lists them too.
        const std::string entry_extension = dot == std::string::npos ? name : name.substr(dot + 1);
        if (extension == "*" || entry_extension == extension) files.push_back(folder + name);
    }
    closedir(dir);
}

} // namespace qd
