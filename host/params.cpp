// The simulated host's parameters and their check-out ledger.
#include "host/params.h"

#include <atomic>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/handle_memory.h"
#include "host/host.h"

namespace qdh {

namespace {

// The callback table holds plain function pointers with no slot for an object, so each callback
// ignores the PF_ProgPtr and reaches the host's parameters through Params::current(). A Params
// must therefore be alive and set as current whenever the plug-in calls one.
PF_Err cb_add_param(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
    return Params::current().add_param(index, def);
}
PF_Err cb_register_ui(PF_ProgPtr, PF_CustomUIInfo* info) { return Params::current().register_ui(info); }
PF_Err cb_checkout(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long step, A_u_long scale, PF_ParamDef* def) {
    return Params::current().checkout_param(index, time, step, scale, def);
}
PF_Err cb_checkin(PF_ProgPtr, PF_ParamDef* def) { return Params::current().checkin_param(def); }

// memset clears the whole record, including every member of its union, so whichever member the
// parameter type later selects starts with null pointers and zero values.
PF_ParamDef zeroed() {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    return def;
}

} // namespace

Params::Params(Host& host_) : host(host_) {
    PF_InteractCallbacks& inter = host.inter();
    inter.add_param = &cb_add_param;
    inter.register_ui = &cb_register_ui;
    inter.checkout_param = &cb_checkout;
    inter.checkin_param = &cb_checkin;
    // The check captures this, so the host must not run its ledger checks once this object is
    // gone.
    host.add_ledger_check([this](std::vector<std::string>& problems_out) {
        for (auto& problem : problems()) problems_out.push_back(problem);
    });
    // Runs before the object becomes current, so a callback finds index 0 already taken by the
    // input layer. No lock is needed yet, as nothing else can reach the object.
    add_input_layer();
    Current_Service<Params>::set(this);
}

Params::~Params() {
    Current_Service<Params>::clear(this);
}

Params& Params::current() { return Current_Service<Params>::get("parameters"); }

// Index 0 is the layer the effect is applied to; the plug-in's first add_param lands at index 1.
// It takes no lock: clear() calls it while holding the mutex, which is not recursive.
void Params::add_input_layer() {
    auto input = std::make_unique<Slot>();
    input->registered = zeroed();
    input->registered.param_type = PF_Param_LAYER;
    input->value = input->registered;
    slots.push_back(std::move(input));
}

// The caller must hold the mutex. A bad index throws here, while the callbacks and show() check
// the range themselves and return, so no exception passes through the plug-in.
Params::Slot& Params::slot(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= slots.size())
        throw std::out_of_range("no host parameter at index " + std::to_string(index));
    return *slots[static_cast<std::size_t>(index)];
}

const Params::Slot& Params::slot(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= slots.size())
        throw std::out_of_range("no host parameter at index " + std::to_string(index));
    return *slots[static_cast<std::size_t>(index)];
}

std::size_t Params::count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return slots.size();
}

// The reference is used after the lock is released. It survives later add_param calls, because
// each slot is its own heap object, but not clear().
const PF_ParamDef& Params::registered(int index) const {
    std::lock_guard<std::mutex> guard(mutex);
    return slot(index).registered;
}

std::string Params::registered_text(int index) const {
    std::lock_guard<std::mutex> guard(mutex);
    return slot(index).text;
}

std::int64_t Params::add_param_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return adds;
}

std::int64_t Params::register_ui_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return ui_registrations;
}

PF_CustomUIInfo Params::last_ui_info() const {
    std::lock_guard<std::mutex> guard(mutex);
    return ui_info;
}

// Counts down once per add_param and fires a single time: with n = 2 the next call goes through,
// the second returns the code and the third works again. n = 0 disarms it.
void Params::fail_add_param(int n, PF_Err code) {
    std::lock_guard<std::mutex> guard(mutex);
    add_failure_in = n;
    add_failure_code = code;
}

void Params::fail_register_ui(PF_Err code) {
    std::lock_guard<std::mutex> guard(mutex);
    register_ui_code = code;
}

// A null entry in the callback table plays a host that does not provide this callback.
void Params::offer_register_ui(bool offered) { host.inter().register_ui = offered ? &cb_register_ui : nullptr; }

// Counters, recorded misuse, armed failures and records still checked out all survive; only the
// slots and the call array start anew. References and array pointers handed out earlier become
// invalid.
void Params::clear() {
    std::lock_guard<std::mutex> guard(mutex);
    slots.clear();
    call_entries.clear();
    call_array.clear();
    add_input_layer();
}

PF_Err Params::add_param(PF_ParamIndex index, PF_ParamDef* def) {
    std::lock_guard<std::mutex> guard(mutex);
    // Counted before any exit, so failed and refused calls are part of add_param_count().
    ++adds;
    if (add_failure_in > 0 && --add_failure_in == 0) return add_failure_code;
    if (def == nullptr) {
        misuse.push_back("add_param without a parameter definition");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Recorded as misuse only: the parameter is still appended at the end, whatever index was
    // asked for.
    if (index != -1) misuse.push_back("add_param at index " + std::to_string(index) + " (only -1, append, is served)");
    if (std::memchr(def->name, 0, sizeof def->name) == nullptr)
        misuse.push_back("add_param with a name that fills its field without a terminating zero");

    auto added = std::make_unique<Slot>();
    added->registered = *def;
    // The texts a definition points to live only during the call: the host
    // keeps its own copies.
    const A_char* text = nullptr;
    if (def->param_type == PF_Param_POPUP) text = def->u.pd.u.namesptr;
    if (def->param_type == PF_Param_BUTTON) text = def->u.button_d.u.namesptr;
    if (def->param_type == PF_Param_CHECKBOX) text = def->u.bd.u.nameptr;
    if (text != nullptr) {
        added->text = reinterpret_cast<const char*>(text);
        // The pointer aims into the string inside the slot. It stays valid because only the
        // unique_ptr moves into slots; moving the Slot itself could relocate a short string's
        // inline buffer.
        const auto* kept = reinterpret_cast<const A_char*>(added->text.c_str());
        if (def->param_type == PF_Param_POPUP) added->registered.u.pd.u.namesptr = kept;
        if (def->param_type == PF_Param_BUTTON) added->registered.u.button_d.u.namesptr = kept;
        if (def->param_type == PF_Param_CHECKBOX) added->registered.u.bd.u.nameptr = kept;
    }
    if (def->param_type == PF_Param_ARBITRARY_DATA) {
        // The default block is the host's from now on; the value starts as it.
        if (def->u.arb_d.dephault != nullptr) Handle_Memory::current().adopt(def->u.arb_d.dephault);
        // Value and default share one handle, so a write through the value's handle shows in the
        // default as well.
        added->registered.u.arb_d.value = def->u.arb_d.dephault;
    }
    // Copied only after the text and handle pointers are replaced, so both records point to the
    // host's own copies.
    added->value = added->registered;
    added->value.uu.change_flags = 0;
    slots.push_back(std::move(added));
    return PF_Err_NONE;
}

PF_Err Params::register_ui(PF_CustomUIInfo* info) {
    std::lock_guard<std::mutex> guard(mutex);
    ++ui_registrations;
    // The info is kept even when a failure code is set; a null info leaves the previous one in
    // place.
    if (info != nullptr) ui_info = *info;
    return register_ui_code;
}

PF_ParamDef& Params::value(int index) {
    std::lock_guard<std::mutex> guard(mutex);
    return slot(index).value;
}

// The value holds from this time until the next time that has one; checkout_param does the lookup.
// Setting the same time again replaces it.
void Params::set_value_at(int index, A_long time, const PF_ParamDef& def) {
    std::lock_guard<std::mutex> guard(mutex);
    slot(index).at_time[time] = def;
}

void Params::clear_values_at(int index) {
    std::lock_guard<std::mutex> guard(mutex);
    slot(index).at_time.clear();
}

void Params::set_layer(int index, const PF_LayerDef* layer) {
    std::lock_guard<std::mutex> guard(mutex);
    PF_ParamDef& value = slot(index).value;
    if (layer == nullptr) {
        std::memset(&value.u.ld, 0, sizeof value.u.ld);
        return;
    }
    value.u.ld = *layer;
    // Has to follow the copy above, which would overwrite it.
    value.u.ld.reserved0 = 1; // the host's reference to the chosen layer
}

// Builds fresh copies for one call to the plug-in. Its edits stay in these copies until
// take_changes(), and the next array() invalidates the returned pointers.
PF_ParamDef** Params::array() {
    std::lock_guard<std::mutex> guard(mutex);
    call_entries.clear();
    for (const auto& s : slots) {
        call_entries.push_back(s->value);
        call_entries.back().uu.change_flags = 0;
    }
    call_array.clear();
    // Addresses are taken in a second pass, once all entries are in place, so growing call_entries
    // cannot leave one stale.
    for (auto& entry : call_entries) call_array.push_back(&entry);
    return call_array.data();
}

PF_ParamDef& Params::array_entry(int index) {
    std::lock_guard<std::mutex> guard(mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= call_entries.size())
        throw std::out_of_range("no parameter array entry at index " + std::to_string(index));
    return call_entries[static_cast<std::size_t>(index)];
}

// Copies back only entries the plug-in flagged: if it edits entries 1 and 2 but flags just 2, the
// edit to 1 is dropped and the count rises by one. The flags in the array stay set, so call it
// once per array().
void Params::take_changes() {
    std::lock_guard<std::mutex> guard(mutex);
    for (std::size_t i = 0; i < call_entries.size() && i < slots.size(); ++i) {
        if ((call_entries[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) == 0) continue;
        slots[i]->value = call_entries[i];
        slots[i]->value.uu.change_flags = 0;
        ++taken;
    }
}

std::int64_t Params::changes_taken() const {
    std::lock_guard<std::mutex> guard(mutex);
    return taken;
}

void Params::show(int index, const PF_ParamDef& def) {
    std::lock_guard<std::mutex> guard(mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= slots.size()) return;
    Slot& s = *slots[static_cast<std::size_t>(index)];
    // The type must match because the switch below reads the union member that def.param_type
    // selects. Anything else is ignored without an error.
    if ((s.registered.ui_flags & PF_PUI_STD_CONTROL_ONLY) == 0 || def.param_type != s.registered.param_type) return;
    // Only the value: the texts and handles a record points to stay the host's own.
    PF_ParamDef& value = s.value;
    switch (def.param_type) {
    case PF_Param_SLIDER: value.u.sd.value = def.u.sd.value; break;
    case PF_Param_FIX_SLIDER: value.u.fd.value = def.u.fd.value; break;
    case PF_Param_ANGLE: value.u.ad.value = def.u.ad.value; break;
    case PF_Param_CHECKBOX: value.u.bd.value = def.u.bd.value; break;
    case PF_Param_COLOR: value.u.cd.value = def.u.cd.value; break;
    case PF_Param_POINT:
        value.u.td.x_value = def.u.td.x_value;
        value.u.td.y_value = def.u.td.y_value;
        break;
    case PF_Param_POPUP: value.u.pd.value = def.u.pd.value; break;
    case PF_Param_FLOAT_SLIDER: value.u.fs_d.value = def.u.fs_d.value; break;
    default: break;
    }
}

// Stays in force for every checkout until set back to PF_Err_NONE, unlike the one-shot failure of
// add_param.
void Params::fail_checkout(PF_Err code) {
    std::lock_guard<std::mutex> guard(mutex);
    checkout_code = code;
}

void Params::fail_checkin(PF_Err code) {
    std::lock_guard<std::mutex> guard(mutex);
    checkin_code = code;
}

std::int64_t Params::checkout_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return checkouts;
}

std::int64_t Params::checkin_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return checkins;
}

std::int64_t Params::checked_out() const {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<std::int64_t>(out.size());
}

std::vector<std::pair<int, A_long>> Params::checkout_log() const {
    std::lock_guard<std::mutex> guard(mutex);
    return log;
}

PF_Err Params::checkout_param(PF_ParamIndex index, A_long time, A_long, A_u_long, PF_ParamDef* def) {
    std::lock_guard<std::mutex> guard(mutex);
    if (checkout_code != PF_Err_NONE) return checkout_code;
    if (def == nullptr) {
        misuse.push_back("checkout_param without a record");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= slots.size()) return PF_Err_INVALID_INDEX;
    // The checkout still goes ahead and replaces the ledger entry for this address, so a single
    // check-in then settles both.
    if (out.count(def) != 0)
        misuse.push_back("checkout_param into a record that is still checked out (parameter " +
                         std::to_string(out[def].first) + ")");
    const Slot& s = *slots[static_cast<std::size_t>(index)];
    const PF_ParamDef* chosen = &s.value;
    // Picks the last value set at or before the asked time. With values at 0 and 100, time 50
    // gives the one at 0 and time 100 the one at 100; time -5 has none before it and falls back to
    // the plain value.
    auto later = s.at_time.upper_bound(time);
    if (later != s.at_time.begin()) chosen = &std::prev(later)->second;
    *def = *chosen;
    def->uu.change_flags = 0;
    // Reached only on success, so refused checkouts appear in neither the count, the ledger nor
    // the log.
    ++checkouts;
    out[def] = {index, time};
    log.emplace_back(index, time);
    return PF_Err_NONE;
}

// The record is known by its address, so the plug-in must hand back the very record it checked
// out, not a copy.
PF_Err Params::checkin_param(PF_ParamDef* def) {
    std::lock_guard<std::mutex> guard(mutex);
    ++checkins;
    auto found = out.find(def);
    if (found == out.end()) {
        misuse.push_back("checkin_param of a record that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Removed before the set code is returned: a simulated check-in failure does not leave the
    // parameter reported as still out.
    out.erase(found);
    return checkin_code;
}

// Lists the misuse noted so far, then one text per record still out. Nothing is cleared, so misuse
// is reported again on each call, while an open checkout disappears once it is checked in.
std::vector<std::string> Params::problems() const {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> result = misuse;
    for (const auto& [record, where] : out) {
        std::ostringstream text;
        text << "parameter " << where.first << " checked out at time " << where.second << " was not checked in";
        result.push_back(text.str());
    }
    return result;
}

} // namespace qdh
