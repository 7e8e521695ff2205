// The simulated host application: one object per simulated After Effects or
// Premiere session. It owns everything it hands to a plug-in and checks, after
// each call, that the plug-in gave it all back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/suite_broker.h"
#include "sdk/ae_effect.h"

namespace qdh {

// The one live instance of a host service. The host's C callbacks carry no
// context, so they reach their service through this; a service registers
// itself when built and leaves when destroyed.
template <typename Service>
class Current_Service {
public:
    static void set(Service* service) { slot().store(service); }
    static void clear(Service* service) {
        Service* expected = service;
        slot().compare_exchange_strong(expected, nullptr);
    }
    static Service& get(const char* what) {
        Service* service = slot().load();
        if (service == nullptr) throw std::logic_error(std::string("the simulated host has no ") + what);
        return *service;
    }

private:
    static std::atomic<Service*>& slot() {
        static std::atomic<Service*> current{nullptr};
        return current;
    }
};

enum class App { after_effects, premiere };

class Host {
public:
    // The interface version defaults to a current After Effects (13.28).
    explicit Host(App app = App::after_effects, PF_SpecVersion version = {13, 28});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host whose suites and callbacks the plug-in reaches: C callbacks
    // carry no context, so one host is current per process at a time.
    static Host& current();
    static bool has_current();

    App app() const { return app_; }
    A_long appl_id() const;
    PF_SpecVersion version() const { return version_; }
    void set_version(PF_SpecVersion version) { version_ = version; }

    Suite_Broker& broker() { return broker_; }

    // Callback tables the host's services fill in; in_data() points at them.
    PF_UtilCallbacks& utils() { return utils_; }
    PF_InteractCallbacks& inter() { return inter_; }

    // A fresh input record as this host builds it for each call.
    PF_InData in_data();

    // A service adds a check of its ledger: it appends one text per thing the
    // plug-in did not give back.
    using Ledger_Check = std::function<void(std::vector<std::string>&)>;
    void add_ledger_check(Ledger_Check check);
    // Everything still held by the plug-in; empty when all is given back.
    std::vector<std::string> ledger_problems() const;

    // Services keep their state with the host, so tests see one owner. A
    // service is created on first use by `make` and lives as long as the host.
    template <typename Service>
    Service& service() {
        for (auto& s : services_)
            if (auto* typed = dynamic_cast<Holder<Service>*>(s.get())) return typed->value;
        auto holder = std::make_unique<Holder<Service>>(*this);
        Service& value = holder->value;
        services_.push_back(std::move(holder));
        return value;
    }

private:
    struct Holder_Base {
        virtual ~Holder_Base() = default;
    };
    template <typename Service>
    struct Holder : Holder_Base {
        explicit Holder(Host& host) : value(host) {}
        Service value;
    };

    App app_;
    PF_SpecVersion version_;
    Suite_Broker broker_;
    PF_UtilCallbacks utils_{};
    PF_InteractCallbacks inter_{};
    std::vector<Ledger_Check> checks_;
    std::vector<std::unique_ptr<Holder_Base>> services_;
};

} // namespace qdh
