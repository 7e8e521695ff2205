// Where this build's files lie, for the tests and benchmarks. A target
// defines the names it uses with qd_build_paths in its CMakeLists, in a
// source generated into its build folder.
#pragma once

namespace qd_build {

extern const char source_dir[]; // the project's source folder
extern const char binary_dir[]; // the build folder
extern const char qdhost[];     // the host tool
extern const char ostrova_plugin[];
extern const char kelvaro_plugin[];
extern const char e2e_plugin[]; // the end-to-end tests' plug-in
// The stored curve texts and panel events scripts/run uses.
extern const char ostrova_curves[];
extern const char kelvaro_curves[];
extern const char ostrova_panel_events[];
extern const char kelvaro_panel_events[];
// The simulated host's test modules.
extern const char fixture_with_entry[];
extern const char fixture_without_entry[];
extern const char fixture_custom_ui[];
extern const char fixture_param_kinds[];

} // namespace qd_build
