// The simulated host application.
#include "host/host.h"

#include <atomic>
#include <stdexcept>

#include "host/app_suites.h"
#include "host/arb_data.h"
#include "host/custom_ui.h"
#include "host/handle_memory.h"
#include "host/param_suites.h"
#include "host/params.h"
#include "host/render.h"
#include "host/utils.h"
#include "host/worlds.h"

namespace qdh {

namespace {
std::atomic<Host*> current_host{nullptr};
}

Host::Host(App app, PF_SpecVersion version) : app_(app), version_(version) {
    Host* expected = nullptr;
    if (!current_host.compare_exchange_strong(expected, this))
        throw std::logic_error("only one simulated host may exist at a time");
    add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : broker_.problems()) out.push_back(problem);
    });
    // Handle memory and worlds are offered from the start, as a host does.
    service<Handle_Memory>();
    service<Worlds>();
    // Parameters, their suites and the text callbacks, likewise.
    service<Host_Utils>();
    service<Params>();
    service<Param_Suites>();
    service<Arb_Data>();
    // The render callbacks are in place before any thread renders.
    service<Render>();
    service<App_Suites>();
    // Custom-UI contexts with their drawing and frame access.
    service<Custom_Ui>();
}

Host::~Host() {
    // Services go first: they may still reach the broker while they close.
    services_.clear();
    current_host.store(nullptr);
}

Host& Host::current() {
    Host* host = current_host.load();
    if (host == nullptr) throw std::logic_error("no simulated host exists");
    return *host;
}

bool Host::has_current() { return current_host.load() != nullptr; }

A_long Host::appl_id() const {
    return app_ == App::after_effects ? PF_APPL_ID_AFTER_EFFECTS : PF_APPL_ID_PREMIERE;
}

PF_InData Host::in_data() {
    PF_InData in{};
    in.inter = inter_;
    in.utils = &utils_;
    in.effect_ref = this;
    in.appl_id = appl_id();
    in.version = version_;
    in.pica_basicP = broker_.basic();
    in.current_time = 0;
    in.time_step = 1;
    in.time_scale = 25;
    in.width = 1920;
    in.height = 1080;
    in.downsample_x = {1, 1};
    in.downsample_y = {1, 1};
    in.pixel_aspect_ratio = {1, 1};
    return in;
}

void Host::add_ledger_check(Ledger_Check check) { checks_.push_back(std::move(check)); }

std::vector<std::string> Host::ledger_problems() const {
    std::vector<std::string> problems;
    for (const auto& check : checks_) check(problems);
    return problems;
}

} // namespace qdh
