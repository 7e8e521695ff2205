// Opens a plug-in library as the host does and finds its entry point.
#pragma once

#include <string>

#include "sdk/ae_effect.h"

namespace qdh {

class Plugin_Module {
public:
    // Throws std::runtime_error naming the file and the problem when the
    // library cannot be opened or has no EntryPointFunc.
    explicit Plugin_Module(const std::string& path);
    ~Plugin_Module();
    Plugin_Module(const Plugin_Module&) = delete;
    Plugin_Module& operator=(const Plugin_Module&) = delete;

    PF_EntryPointFunc entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* library_ = nullptr;
    PF_EntryPointFunc entry_ = nullptr;
};

} // namespace qdh
