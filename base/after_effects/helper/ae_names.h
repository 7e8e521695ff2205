// The host's symbolic names of its error codes and command numbers, for log
// lines. Pure functions over fixed tables.
#pragma once

#include <cstdint>
#include <string>

namespace qd::ae {

std::string error_name(std::int32_t code);          // PF_Err and A_Err
std::string suite_error_name(std::int32_t code);    // SPErr
std::string premiere_error_name(std::int32_t code); // prSuiteError
std::string command_name(std::int32_t command);     // PF_Cmd

} // namespace qd::ae
