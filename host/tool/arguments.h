// The shape of the host tool's command line, subcommands with their
// arguments and options, and the check of a command line against it that
// names the first word that is wrong, in one line.
#pragma once

#include <string>
#include <vector>

namespace qdh::tool {

struct Command_Line_Option {
    std::string name;       // "--depth"
    std::string value_name; // "8|16|32"; empty for an option that takes no value
    bool repeatable = false;
};

struct Subcommand_Shape {
    std::string name;
    std::vector<std::string> arguments; // every one required, in order
    std::vector<Command_Line_Option> options;
};

struct Command_Line_Shape {
    std::string tool;                    // "qdhost"
    std::vector<std::string> help_names; // "-h", "--help": print help and nothing else
    std::vector<Subcommand_Shape> subcommands;
};

// Throws Tool_Error for the first mistake in `words` (the command line
// without the tool's own name): no subcommand or an unknown one, an option
// the subcommand does not have, one without its value or given twice, an
// argument too many or one missing. Every option takes one value, as
// "--name VALUE" or "--name=VALUE"; after "--" every word is an argument.
// A command line that asks for help is left to the help.
void check_command_line(const Command_Line_Shape& shape, const std::vector<std::string>& words);

} // namespace qdh::tool
