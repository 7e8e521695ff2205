// The module loader: dlopen, then the one exported function.
#include "host/loader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace qdh {

Plugin_Module::Plugin_Module(const std::string& path) : path_(path) {
    // Each plug-in keeps its own copy of the shared code, as in the real host.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in " + path + ": " + (why ? why : "unknown"));
    }
    void* symbol = dlsym(library_, "EntryPointFunc");
    if (symbol == nullptr) {
        dlclose(library_);
        library_ = nullptr;
        throw std::runtime_error("plug-in " + path + " has no EntryPointFunc");
    }
    entry_ = reinterpret_cast<PF_EntryPointFunc>(symbol);
}

Plugin_Module::~Plugin_Module() {
    if (library_ != nullptr) dlclose(library_);
}

} // namespace qdh
