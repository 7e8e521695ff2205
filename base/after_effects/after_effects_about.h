// The two texts made from a plug-in's description: the about text the host
// shows and the environment block written to the debug log at global set-up.
#pragma once

#include <string>

#include "base/plugin.h"

namespace qd::ae {

// The name and version line, the optional note, and for every stage but a
// release the build date and time (without a final line break).
std::string about_text(const Plugin_Description& description);

// Seven log lines: host, plug-in, installation folder, thread count and
// operating system.
void log_environment(const std::string& host_text, const Plugin_Description& description);

} // namespace qd::ae
