// Runs the host tool as a user would, for the tests that drive it: its exit
// status and everything it printed.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace qd_test {

struct Tool_Run {
    int status = -1;
    std::string output; // standard output and standard error together
};

// `tool` followed by `arguments`, through the shell.
inline Tool_Run run_tool(const std::string& tool, const std::string& arguments) {
    const std::string command = tool + " " + arguments + " 2>&1";
    Tool_Run result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace qd_test
