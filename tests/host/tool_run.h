// Runs the host tool as a user would, for the tests that drive it: its exit
// status and everything it printed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qd_test {

struct Tool_Run {
    int status = -1;
    std::string output; // standard output and standard error together (but see run_tool_apart)
};

// A shell command line: its exit status and what it printed on standard
// output (with standard error, unless the command line sends that elsewhere).
inline Tool_Run run_shell(const std::string& command) {
    Tool_Run result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) result.output += buffer.data();
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// `tool` followed by `arguments`, through the shell.
inline Tool_Run run_tool(const std::string& tool, const std::string& arguments) {
    return run_shell(tool + " " + arguments + " 2>&1");
}

// The same with the two outputs apart: standard error goes through the file
// `error_file` into `error`.
struct Tool_Run_Apart : Tool_Run {
    std::string error;
};
inline Tool_Run_Apart run_tool_apart(const std::string& tool, const std::string& arguments,
                                     const std::filesystem::path& error_file) {
    Tool_Run_Apart result;
    static_cast<Tool_Run&>(result) = run_shell(tool + " " + arguments + " 2>'" + error_file.string() + "'");
    std::ifstream in(error_file, std::ios::binary);
    result.error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

// A run that must fail: its arguments and what its one line of output says.
struct Failing_Run {
    std::string arguments;
    std::string message;
};

// `tool` with `command` followed by each case's arguments: every run fails
// with exactly one line holding its message, and leaves nothing at `output`.
inline void expect_fail_with_one_line(const std::string& tool, const std::string& command, const std::string& output,
                                      const std::vector<Failing_Run>& cases) {
    for (const Failing_Run& c : cases) {
        const Tool_Run r = run_tool(tool, command + " " + c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.arguments;
    }
}

} // namespace qd_test
