// The about text and the environment block of the debug log.
#include "base/after_effects/after_effects_about.h"

#include <sstream>

#include "base/system_paths.h"
#include "util/log.h"

namespace qd::ae {

namespace {

// Builds two pieces of text from a plug-in's description. The about text is returned as one string
// for the caller to deliver, with its version line closed by a stage suffix. The environment block
// goes straight to the log, line by line through a small helper, and returns nothing.
const char* stage_suffix(std::int32_t stage) {
    switch (stage) {
    case 0: return " - pre alpha";
    case 1: return " - alpha";
    case 2: return " - beta";
    // Release, stage 3, lands here, as does a number outside 0 to 3; the latter still gets a build
    // date, since that test only excludes 3.
    default: return "";
    }
}

void log_line(const std::string& text) {
    std::ostringstream line;
    line << text << "\n";
    Log::instance().write(line, 1);
}

} // namespace

std::string about_text(const Plugin_Description& description) {
    std::ostringstream text;
    text << description.name << " v" << description.major << "." << description.minor << "."
         << description.fix << stage_suffix(description.stage) << std::endl;
    if (!description.about_note.empty()) text << description.about_note << std::endl;
    // Anything short of a release shows when it was built, so testers can
    // tell builds apart.
    if (description.stage != 3) text << "build date: " << __DATE__ << " - " << __TIME__;
    return text.str();
}

void log_environment(const std::string& host_text, const Plugin_Description& description) {
    log_line("*** Environment Information ***");
    log_line("    Plugin Host: " + host_text);
    // No stage suffix here: an alpha 1.2.0 and the released 1.2.0 log the same version.
    std::ostringstream plugin;
    plugin << "    Plugin: " << description.name << " " << description.major << "." << description.minor
           << "." << description.fix;
    log_line(plugin.str());
    log_line("    Installation folder: " + module_folder());
    log_line("    Cpu Count: " + std::to_string(num_threads(-1)));
    log_line("    Operating System: " + os_name());
    log_line("----------------------------------");
}

} // namespace qd::ae
