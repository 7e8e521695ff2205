// qdhost: loads an effect plug-in into the simulated host and asks it for
// its description, renders an image through it, or draws its custom panel.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "host/tool/arguments.h"
#include "host/tool/chart.h"
#include "host/tool/panel_events.h"
#include "host/tool/picture_files.h"
#include "host/tool/session.h"

namespace {

using qdh::tool::Tool_Error;

std::pair<std::int64_t, std::int64_t> parse_size(const std::string& text) {
    std::int64_t w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%ld%c%ld%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
        w <= 0 || h <= 0 || w > 16384 || h > 16384)
        throw Tool_Error("bad size \"" + text + "\": expected WIDTHxHEIGHT, each 1 .. 16384");
    return {w, h};
}

// A click's place, bounded as the positions of an events script are.
std::pair<int, int> parse_point(const std::string& text) {
    const auto comma = text.find(',');
    int x = 0, y = 0;
    if (comma == std::string::npos || !qdh::tool::parse_coordinate(text.substr(0, comma), x) ||
        !qdh::tool::parse_coordinate(text.substr(comma + 1), y))
        throw Tool_Error("bad click \"" + text + "\": expected X,Y, whole numbers " +
                         std::to_string(-qdh::tool::max_panel_coordinate) + " .. " +
                         std::to_string(qdh::tool::max_panel_coordinate));
    return {x, y};
}

std::string read_text_file(const std::string& path) {
    // A folder opens as a stream that reads as empty: it would pass for a
    // file with nothing in it.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw Tool_Error(path + ": a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Tool_Error(path + ": cannot read file");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A custom parameter's flattened text from a file, or nothing without one.
// The host keeps such a value as a text ended by a zero byte: a file holding
// one (a picture given by mistake, say) would reach the plug-in cut short
// without a word.
std::string read_stored_text(const std::string& path) {
    if (path.empty()) return {};
    const std::string text = read_text_file(path);
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        throw Tool_Error(path + ": not a stored text (a zero byte at offset " + std::to_string(zero) + ")");
    return text;
}

// Whether two names given for outputs name one file, whether it exists yet
// or not.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

// An input picture, or the colour chart for "chart".
qdh::Picture input_picture(const std::string& name) {
    return name == "chart" ? qdh::tool::colour_chart(qdh::tool::chart_width, qdh::tool::chart_height)
                           : qdh::tool::read_picture(name);
}

qdh::App parse_host(const std::string& name) {
    if (name == "ae") return qdh::App::after_effects;
    if (name == "premiere") return qdh::App::premiere;
    throw Tool_Error("unknown host \"" + name + "\": expected ae or premiere");
}

// A text in lines of at most `width` characters where it can be, broken only
// after its commas, so that no choice of a pop-up is split.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines{""};
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t comma = text.find(", ", at);
        const std::size_t end = comma == std::string::npos ? text.size() : comma + 1;
        const std::string piece = text.substr(at, end - at);
        if (!lines.back().empty() && lines.back().size() + 1 + piece.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + piece;
        at = end == text.size() ? end : end + 1;
    }
    return lines;
}

// The parameters as a host's effect controls show them: each one's kind,
// name, default and what it takes, in about 100 columns.
void print_info(qdh::tool::Session& session) {
    const PF_OutData& setup = session.global_setup();
    std::string about = session.about();
    while (!about.empty() && about.back() == '\n') about.pop_back();
    for (auto at = about.find('\n'); at != std::string::npos; at = about.find('\n', at + 1))
        about.insert(at + 1, "       "); // under the text of the first line
    std::printf("about: %s\n", about.c_str());
    std::printf("version word: 0x%X\n", static_cast<unsigned>(setup.my_version));
    std::printf("out_flags: 0x%X\nout_flags2: 0x%X\n", static_cast<unsigned>(setup.out_flags),
                static_cast<unsigned>(setup.out_flags2));
    const auto parameters = session.parameters();
    int name_width = 4, default_width = 7;
    for (const auto& p : parameters) {
        name_width = std::max(name_width, static_cast<int>(p.key.size()));
        default_width = std::max(default_width, static_cast<int>(p.default_value.size()));
    }
    const int indent = 4 + 2 + 10 + 1 + name_width + 2 + default_width + 2;
    const std::size_t width = static_cast<std::size_t>(std::max(100 - indent, 30));
    std::printf("parameters (their names as --set takes them):\n");
    std::printf("   #  %-10s %-*s  %-*s  %s\n", "kind", name_width, "name", default_width, "default", "takes");
    for (const auto& p : parameters) {
        const auto lines = wrapped(p.takes, width);
        std::printf("  %2d  %-10s %-*s  %-*s  %s\n", p.index, qdh::tool::type_name(p.type).c_str(), name_width,
                    p.key.c_str(), default_width, p.default_value.c_str(), lines[0].c_str());
        for (std::size_t i = 1; i < lines.size(); ++i) std::printf("%*s%s\n", indent, "", lines[i].c_str());
    }
}

// The command line's shape as the argument library holds it, so that the
// check names the same subcommands, arguments and options as the help.
qdh::tool::Command_Line_Shape shape_of(CLI::App& app) {
    qdh::tool::Command_Line_Shape shape;
    shape.tool = app.get_name();
    auto names = [](const CLI::Option& o) {
        std::vector<std::string> all;
        for (const auto& n : o.get_snames()) all.push_back("-" + n);
        for (const auto& n : o.get_lnames()) all.push_back("--" + n);
        return all;
    };
    if (const CLI::Option* help = app.get_help_ptr()) shape.help_names = names(*help);
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        qdh::tool::Subcommand_Shape s;
        s.name = sub->get_name();
        for (const CLI::Option* o : sub->get_options()) {
            if (o == sub->get_help_ptr()) continue;
            if (o->get_positional()) {
                s.arguments.push_back(o->get_name());
                continue;
            }
            const std::string value = o->get_expected_max() == 0 ? "" : o->get_type_name();
            for (const auto& n : names(*o)) s.options.push_back({n, value, o->get_expected_max() > 1});
        }
        shape.subcommands.push_back(s);
    }
    return shape;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"qdhost drives an effect plug-in through the simulated host", "qdhost"};
    app.require_subcommand(1);
    const std::string chart_size =
        std::to_string(qdh::tool::chart_width) + "x" + std::to_string(qdh::tool::chart_height);
    const std::string chart_input = "the input image, or \"chart\" for the built-in colour chart (" + chart_size + ")";
    std::string plugin, input, output, host_name = "ae", data_file, size_text = chart_size, panel_size_text,
        events_file, image, data_out, render_file, panel_state_file, panel_state_out_file, depth_text = "8";
    std::vector<std::string> settings, clicks;
    const std::string panel_state_help =
        "the panel's state as its flattened text (the plug-in's second custom parameter, where it keeps the "
        "current curve and the selected points)";

    auto* info = app.add_subcommand("info", "print the about text, version word, flags and parameters");
    info->add_option("PLUGIN", plugin, "the plug-in library")->required();
    info->add_option("--host", host_name, "ae or premiere")->type_name("ae|premiere");

    auto* render = app.add_subcommand("render", "render an image through the plug-in");
    render->add_option("PLUGIN", plugin, "the plug-in library")->required();
    render->add_option("INPUT", input, chart_input)->required();
    render->add_option("OUTPUT", output, "the output image (PNG, TIFF, EXR, JPEG)")->required();
    render->add_option("--host", host_name, "ae or premiere")->type_name("ae|premiere");
    render->add_option("--depth", depth_text, "bits per channel of the render: 8, 16 or 32")->type_name("8|16|32");
    render->add_option("--set", settings,
                       "a parameter's value, once for each (qdhost info lists the parameters and their values)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    render->add_option("--data", data_file, "the custom parameter's value as its flattened text")->type_name("FILE");
    render->add_option("--panel-state", panel_state_file, panel_state_help)->type_name("FILE");

    auto* panel = app.add_subcommand("panel", "draw the plug-in's custom panel into an image");
    panel->add_option("PLUGIN", plugin, "the plug-in library")->required();
    panel->add_option("OUTPUT", output, "the output image")->required();
    panel->add_option("--size", panel_size_text,
                      "WIDTHxHEIGHT of the panel (by default the effect controls' width and the height the "
                      "plug-in registered)")
        ->type_name("WxH");
    panel->add_option("--click", clicks, "a click before drawing (before the --events), once for each")
        ->type_name("X,Y")
        ->allow_extra_args(false);
    panel->add_option("--events", events_file,
                      "a script of what the user does before the panel is drawn, one event a line: "
                      "click X Y, double X Y, drag X0 Y0 X1 Y1, hover X Y (each optionally followed by shift, "
                      "command or option), set KEY=VALUE; # starts a comment")
        ->type_name("FILE");
    panel->add_option("--image", image,
                      "the frame entering the effect, for the panel's histogram, or \"chart\" for the colour chart (" +
                          chart_size + ")")
        ->type_name("INPUT");
    panel->add_option("--depth", depth_text, "bits per channel of the frames the panel is given: 8, 16 or 32")
        ->type_name("8|16|32");
    panel->add_option("--host", host_name, "ae or premiere")->type_name("ae|premiere");
    panel->add_option("--data", data_file, "the custom parameter's value as its flattened text")->type_name("FILE");
    panel->add_option("--panel-state", panel_state_file, panel_state_help)->type_name("FILE");
    panel->add_option("--data-out", data_out, "write the custom parameter's flattened text after the events")
        ->type_name("FILE");
    panel->add_option("--panel-state-out", panel_state_out_file,
                      "write the panel state's flattened text after the events")
        ->type_name("FILE");
    panel->add_option("--render", render_file,
                      "write the render of the --image (or of the colour chart) at --depth with every parameter as "
                      "the events left it")
        ->type_name("FILE");

    auto* chart = app.add_subcommand("chart", "write the built-in colour chart, as an INPUT \"chart\" is");
    chart->add_option("OUTPUT", output, "the output image")->required();
    chart->add_option("--size", size_text, "WIDTHxHEIGHT of the chart (default " + chart_size + ")")->type_name("WxH");

    try {
        // The first mistake is named as typed, with what was expected in
        // its place; the argument library's own words are a last resort.
        qdh::tool::check_command_line(shape_of(app), std::vector<std::string>(argv + 1, argv + argc));
        app.parse(argc, argv);
    } catch (const Tool_Error& e) {
        std::fprintf(stderr, "qdhost: %s\n", e.what());
        return 1;
    } catch (const CLI::ParseError& e) {
        // Help is printed as asked; a wrong argument is one line, as every
        // other failure of the tool.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::fprintf(stderr, "qdhost: %s (see qdhost --help)\n", e.what());
        return 1;
    }

    try {
        using qdh::tool::Output_File;
        if (*chart) {
            const auto [w, h] = parse_size(size_text);
            Output_File file(output);
            qdh::tool::write_picture(qdh::tool::colour_chart(w, h), file, 8);
            file.commit();
            std::printf("wrote %s\n", output.c_str());
            return 0;
        }
        // Read here rather than by the argument library, so that every bad
        // depth, a number too large for any integer too, has the same answer.
        if ((*render || *panel) && depth_text != "8" && depth_text != "16" && depth_text != "32")
            throw Tool_Error("bad depth " + depth_text + ": expected 8, 16 or 32");
        const int depth = std::stoi(depth_text);
        // Everything that can be checked before the plug-in runs is, and the
        // outputs are written only when all of the run has succeeded: a run
        // that fails writes nothing.
        qdh::tool::Panel_Request request;
        if (*panel) {
            if (!panel_size_text.empty()) std::tie(request.width, request.height) = parse_size(panel_size_text);
            for (const auto& c : clicks) {
                const auto [x, y] = parse_point(c);
                qdh::tool::Panel_Event click;
                click.x = x;
                click.y = y;
                request.events.push_back(click);
            }
            if (!events_file.empty())
                for (const auto& e : qdh::tool::parse_panel_events(read_text_file(events_file)))
                    request.events.push_back(e);
        }
        const std::string data = read_stored_text(data_file);
        const std::string panel_state = read_stored_text(panel_state_file);
        std::optional<Output_File> picture_out, data_text_out, panel_state_out, render_out;
        if (*render || *panel) {
            picture_out.emplace(output);
            qdh::tool::check_picture_writer(output);
        }
        // A panel's outputs are files of their own: each is checked against
        // those named before it.
        std::vector<std::pair<std::string, std::string>> claimed{{"the panel's picture", output}};
        auto claim = [&](std::optional<Output_File>& out, const std::string& file, const std::string& option) {
            if (!*panel || file.empty()) return;
            for (const auto& [other, path] : claimed)
                if (same_file(file, path)) throw Tool_Error(file + ": given for both " + other + " and " + option);
            claimed.emplace_back(option, file);
            out.emplace(file);
        };
        claim(data_text_out, data_out, "--data-out");
        claim(panel_state_out, panel_state_out_file, "--panel-state-out");
        claim(render_out, render_file, "--render");
        if (render_out) qdh::tool::check_picture_writer(render_file);
        qdh::Picture picture;
        if (*render)
            picture = input_picture(input);
        if (*panel && !image.empty())
            request.image = input_picture(image);
        request.depth = depth;

        qdh::tool::Session session(plugin, parse_host(host_name));
        if (*info) {
            print_info(session);
            return 0;
        }
        for (const auto& s : settings) {
            const auto eq = s.find('=');
            if (eq == std::string::npos || eq == 0) throw Tool_Error("bad --set \"" + s + "\": expected KEY=VALUE");
            session.set(s.substr(0, eq), s.substr(eq + 1));
        }
        if (!data_file.empty()) session.set_data(data);
        if (!panel_state_file.empty()) session.set_panel_state(panel_state);
        if (*render) {
            // The input goes to the host, which frees it once the plug-in's
            // world of it is made.
            const qdh::Picture result = session.render(std::move(picture), depth);
            qdh::tool::write_picture(result, *picture_out, depth);
            picture_out->commit();
        } else {
            // A host never shows the control lower than the height the
            // plug-in registered for it.
            const std::int64_t registered = session.panel_height();
            if (request.height != 0 && request.height < registered)
                std::fprintf(stderr,
                             "qdhost: the panel's height %lld is below the %lld the plug-in registered for it, "
                             "lower than a host shows it; drawn anyway\n",
                             static_cast<long long>(request.height), static_cast<long long>(registered));
            const qdh::Picture result = session.panel(request);
            qdh::tool::write_picture(result, *picture_out, 8);
            std::vector<Output_File*> outputs{&*picture_out};
            if (render_out) {
                // What the events left on screen, rendered before the data
                // is written out: a render of the saved text must match it.
                const qdh::Picture rendered =
                    session.render(request.image ? *request.image : input_picture("chart"), depth);
                qdh::tool::write_picture(rendered, *render_out, depth);
                outputs.push_back(&*render_out);
            }
            if (data_text_out) {
                qdh::tool::write_text(session.data_text(), *data_text_out);
                outputs.push_back(&*data_text_out);
            }
            if (panel_state_out) {
                qdh::tool::write_text(session.panel_state_text(), *panel_state_out);
                outputs.push_back(&*panel_state_out);
            }
            qdh::tool::commit_together(outputs);
        }
        std::printf("wrote %s\n", output.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qdhost: %s\n", e.what());
        return 1;
    }
}
