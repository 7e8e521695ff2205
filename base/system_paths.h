// What the framework asks of the operating system: the home, user and module
// folders, the usable CPU count, memory alignment and a file listing.
#pragma once

#include <string>
#include <vector>

namespace qd {

// "HOME", else "HOMEPATH", else the password-database home of the real user,
// else empty; "/" is appended in every case.
std::string home_folder();
// The same choice from given values (null = not set); for the tests.
std::string home_folder_from(const char* home, const char* homepath, const char* password_home);

// home_folder() + "quendrel/"; with create set the folder is made (0777) and
// a failure is ignored.
std::string user_folder(bool create);

// The folder of the plug-in's own file, with its trailing "/"; "./" when it
// cannot be found.
std::string module_folder();
// The folder part of a path up to and including its last "/", else "./".
std::string folder_of_path(const std::string& path);

// The CPUs the process may run on (usable_cpu_count) when requested < 1 or
// above them, else requested; -1 means "all".
long num_threads(long requested);
// The same rule for a given hardware count (0 = unknown, taken as 1).
long num_threads_of(long requested, long hardware);

std::string os_name();

// Row and block starts of host memory are aligned to this many bytes.
long memory_alignment();

// Called with every new host block; does nothing.
void memory_hook(void* block, long size);

// Appends folder + name of every entry of folder whose extension (the text
// after its last ".", or the whole name without one) equals extension
// exactly; "*" matches every entry. Only a flat listing is supported.
void find_files(std::vector<std::string>& files, const std::string& folder,
                const std::string& extension, bool recursive);

} // namespace qd
