// The simulated host's parameters: what the plug-in registered (add_param,
// register_ui), the values the host keeps for them (settable per time, like
// keyframes), the parameter array it builds for each call, and check-out and
// check-in with a ledger of every record still checked out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ae_params.h"

namespace qdh {

class Host;

class Params {
public:
    explicit Params(Host& host);
    ~Params();
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    static Params& current();

    // ---- registration ----
    // Host parameters, the effect's own input layer (index 0) included.
    std::size_t count() const;
    // The record as the plug-in registered it (index 0: the input layer).
    const PF_ParamDef& registered(int index) const;
    // The texts the registered record pointed to (pop-up items, button
    // label, checkbox text), copied when the parameter was added.
    std::string registered_text(int index) const;
    std::int64_t add_param_count() const;
    std::int64_t register_ui_count() const;
    PF_CustomUIInfo last_ui_info() const;
    // The n-th add_param from now on (1 = the next) answers `code`.
    void fail_add_param(int n, PF_Err code);
    // register_ui answers `code` (0 restores).
    void fail_register_ui(PF_Err code);
    // Whether PF_InData::inter offers register_ui at all.
    void offer_register_ui(bool offered);
    // Forgets every registered parameter.
    void clear();

    // ---- values ----
    // The value the host keeps (the registered default until set).
    PF_ParamDef& value(int index);
    // The value at one time; a check-out at a later time without its own
    // value sees the latest earlier one, before the first the kept value.
    void set_value_at(int index, A_long time, const PF_ParamDef& def);
    void clear_values_at(int index);
    // The layer chosen in a layer parameter (0: the effect's input), or none.
    void set_layer(int index, const PF_LayerDef* layer);

    // The parameter array of one call: fresh copies of the kept values with
    // their change flags cleared; valid until the next call of array().
    PF_ParamDef** array();
    // The entry of the latest array().
    PF_ParamDef& array_entry(int index);
    // Takes the values of array entries the plug-in marked as changed.
    void take_changes();
    // How many values take_changes has taken so far.
    std::int64_t changes_taken() const;
    // A refresh of the control at `index` from `def` (PF_UpdateParamUI). A
    // control-only parameter's value is what its control shows, so it holds
    // the value it is refreshed with; any other parameter changes its value
    // only by a reported change.
    void show(int index, const PF_ParamDef& def);

    // ---- check-out ----
    // Every check-out (or check-in) answers `code` until it is set to 0.
    void fail_checkout(PF_Err code);
    void fail_checkin(PF_Err code);
    std::int64_t checkout_count() const;
    std::int64_t checkin_count() const;
    std::int64_t checked_out() const; // records still out
    // (index, time) of every check-out, in order.
    std::vector<std::pair<int, A_long>> checkout_log() const;
    // One text per record still checked out and per misuse seen.
    std::vector<std::string> problems() const;

    PF_Err add_param(PF_ParamIndex index, PF_ParamDef* def);
    PF_Err register_ui(PF_CustomUIInfo* info);
    PF_Err checkout_param(PF_ParamIndex index, A_long time, A_long step, A_u_long scale, PF_ParamDef* def);
    PF_Err checkin_param(PF_ParamDef* def);

private:
    struct Slot {
        PF_ParamDef registered;
        PF_ParamDef value;
        std::string text; // what namesptr / nameptr pointed to
        std::map<A_long, PF_ParamDef> at_time;
    };
    Slot& slot(int index);
    const Slot& slot(int index) const;
    void add_input_layer();

    Host& host;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<PF_ParamDef> call_entries;
    std::vector<PF_ParamDef*> call_array;
    std::map<const PF_ParamDef*, std::pair<int, A_long>> out; // records checked out
    std::vector<std::pair<int, A_long>> log;
    std::vector<std::string> misuse;
    std::int64_t adds = 0;
    std::int64_t ui_registrations = 0;
    PF_CustomUIInfo ui_info{};
    int add_failure_in = 0;
    PF_Err add_failure_code = PF_Err_NONE;
    PF_Err register_ui_code = PF_Err_NONE;
    PF_Err checkout_code = PF_Err_NONE;
    PF_Err checkin_code = PF_Err_NONE;
    std::int64_t checkouts = 0;
    std::int64_t checkins = 0;
    std::int64_t taken = 0;
};

} // namespace qdh
