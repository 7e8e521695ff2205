// Checking the host tool's command line word by word, so that a mistake is
// named as the user typed it rather than as the argument parser met it.
#include "host/tool/arguments.h"

#include <algorithm>

#include "host/tool/session.h"
#include "host/tool/wording.h"

namespace qdh::tool {

namespace {

// Checks a command line against a table of subcommands and throws Tool_Error at the first word
// that does not fit. check_command_line lets a request for help pass, then runs a Checker, which
// finds the subcommand in the first word and walks the rest once from left to right, counting
// arguments and remembering the options given. Missing arguments can only be known after that
// walk, so they are reported last. A lone "-" counts as an argument, whereas "-5" counts as an
// option unless it stands as an option's value.
bool is_option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// The pointer aims into sub.options, so it stays valid as long as the shape does and also serves
// as the option's identity when repeats are looked for.
const Command_Line_Option* find_option(const Subcommand_Shape& sub, const std::string& name) {
    for (const auto& option : sub.options)
        if (option.name == name) return &option;
    return nullptr;
}

// Keeps references to the shape and the words, so both must outlive it. It is meant for a single
// check, as check appends to subcommand_names.
class Checker {
public:
    Checker(const Command_Line_Shape& shape_, const std::vector<std::string>& words_)
        : shape(shape_), words(words_) {}

    void check() {
        for (const auto& s : shape.subcommands) subcommand_names.push_back(s.name);
        if (words.empty())
            fail("no subcommand given; the subcommands are " + join_words(subcommand_names) + see_help(""));
        // Reading the first word is valid because fail throws when there are none.
        const std::string& first = words[0];
        if (is_option(first))
            fail("unknown option " + quoted(first) + "; " + shape.tool + " takes a subcommand first, " +
                 join_words(subcommand_names, "or") + ", and options after it" + see_help(""));
        const auto sub = std::find_if(shape.subcommands.begin(), shape.subcommands.end(),
                                      [&](const Subcommand_Shape& s) { return s.name == first; });
        if (sub == shape.subcommands.end())
            fail("unknown subcommand " + quoted(first) + did_you_mean(first, subcommand_names) +
                 "; the subcommands are " + join_words(subcommand_names) + see_help(""));
        check_subcommand(*sub);
    }

private:
    [[noreturn]] void fail(const std::string& message) const { throw Tool_Error(message); }

    std::string see_help(const std::string& sub) const {
        return " (see " + shape.tool + (sub.empty() ? "" : " " + sub) + " --help)";
    }

    // An empty answer from nearest_name means no suggestion, and the message then goes on without
    // one.
    static std::string did_you_mean(const std::string& word, const std::vector<std::string>& names) {
        const std::string near = nearest_name(word, names);
        return near.empty() ? "" : " (did you mean " + near + "?)";
    }

    void check_subcommand(const Subcommand_Shape& sub) {
        std::string usage = shape.tool + " " + sub.name, takes;
        for (const auto& a : sub.arguments) takes += (takes.empty() ? "" : " ") + a;
        usage += " " + takes + " [options]";
        std::vector<std::string> option_names;
        for (const auto& option : sub.options) option_names.push_back(option.name);
        std::vector<const Command_Line_Option*> given;
        std::size_t arguments = 0;
        const Command_Line_Option* last_repeated = nullptr; // the option whose value came just before
        bool options_end = false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (!options_end && word == "--") {
                options_end = true;
                continue;
            }
            if (options_end || !is_option(word)) {
                // Tested before counting, so arguments never passes the number the subcommand
                // takes.
                if (arguments == sub.arguments.size()) {
                    std::string also;
                    // Explains a likely slip: in "--set a=1 b=2" the word b=2 is not a second
                    // value of --set but an argument, and may be one too many.
                    if (last_repeated != nullptr)
                        also = ", and " + last_repeated->name + " takes one value each time it is given";
                    fail("unexpected argument " + quoted(word) + ": " + sub.name + " takes " + takes + also +
                         see_help(sub.name));
                }
                ++arguments;
                last_repeated = nullptr;
                continue;
            }
            // Without an equals sign the position is npos, and substr then yields the whole word
            // as the name.
            const std::size_t equals = word.find('=');
            const std::string name = word.substr(0, equals);
            // A bare help word before "--" has already ended the check in check_command_line, so
            // what arrives here has a value attached, as in "--help=x".
            if (std::find(shape.help_names.begin(), shape.help_names.end(), name) != shape.help_names.end())
                fail(name + " takes no value" + see_help(sub.name));
            const Command_Line_Option* option = find_option(sub, name);
            if (option == nullptr) fail(unknown_option(sub, name, option_names));
            // An option without a value is not recorded in given, so repeating it is accepted.
            if (option->value_name.empty()) {
                if (equals != std::string::npos) fail(name + " takes no value" + see_help(sub.name));
                continue;
            }
            if (!option->repeatable && std::find(given.begin(), given.end(), option) != given.end())
                fail(name + " is given twice; " + sub.name + " takes it once" + see_help(sub.name));
            given.push_back(option);
            // Only a leading "--" rules the next word out as a value, so "--name -5" works. A
            // value that begins with two dashes has to be attached with an equals sign.
            const bool value_follows = i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0;
            // With an equals sign the value must not be empty: in "--depth=" the sign is at 7 and
            // the length is 8, so it fails.
            if (equals != std::string::npos ? equals + 1 == word.size() : !value_follows)
                fail(name + " needs a value: " + name + " " + option->value_name + see_help(sub.name));
            // Steps over the separate value, which would otherwise be checked as an argument or
            // option itself.
            if (equals == std::string::npos) ++i;
            last_repeated = option->repeatable ? option : nullptr;
        }
        // Arguments fill in order, so the missing ones are those from index arguments onward. With
        // two required and one given, only the second is named.
        if (arguments < sub.arguments.size()) {
            const std::vector<std::string> missing(sub.arguments.begin() + static_cast<std::ptrdiff_t>(arguments),
                                                   sub.arguments.end());
            fail(sub.name + " needs " + join_words(missing) + ": " + usage + see_help(sub.name));
        }
    }

    // Subcommands are compared by address, so sub must be the element of shape.subcommands itself,
    // not a copy. When another subcommand has the option, naming it takes the place of a spelling
    // suggestion.
    std::string unknown_option(const Subcommand_Shape& sub, const std::string& name,
                               const std::vector<std::string>& option_names) const {
        std::vector<std::string> others;
        for (const auto& s : shape.subcommands)
            if (&s != &sub && find_option(s, name) != nullptr) others.push_back(s.name);
        std::string text = sub.name + " has no option " + quoted(name);
        if (!others.empty())
            text += " (" + join_words(others) + (others.size() == 1 ? " has it)" : " have it)");
        else
            text += did_you_mean(name, option_names);
        text += option_names.size() == 1 ? "; its only option is " : "; its options are ";
        return text + join_words(option_names) + see_help(sub.name);
    }

    const Command_Line_Shape& shape;
    const std::vector<std::string>& words;
    std::vector<std::string> subcommand_names;
};

} // namespace

void check_command_line(const Command_Line_Shape& shape, const std::vector<std::string>& words) {
    // The search for help ends at "--", since every word after it is an argument. Help wins over
    // mistakes elsewhere on the line, even an unknown subcommand.
    for (const auto& word : words) {
        if (word == "--") break;
        if (std::find(shape.help_names.begin(), shape.help_names.end(), word) != shape.help_names.end()) return;
    }
    Checker(shape, words).check();
}

} // namespace qdh::tool
