// Host parameter objects: values read from checked-out records (or, for pure
// controls, straight from the parameter array), written into the parameter
// array and announced to the host; the custom parameter's locked blocks.
#include "base/after_effects/parameter_ae.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

#include "base/after_effects/helper/ae_helper.h"
#include "base/after_effects/helper/ae_suite.h"
#include "base/after_effects/parameter_registration.h"
#include "sdk/ae_param_suites.h"
#include "util/assert.h"
#include "util/log.h"

namespace qd {

namespace {

const char* const parameter_file = "base/after_effects/after_effects_parameter";
constexpr const char* pf_error = "After Effects api Error (PF_Err)";

[[noreturn]] void not_provided() {
    throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", parameter_file, __LINE__);
}

// Turns a host error code into an exception. The caller passes its own __LINE__, since one taken
// in here would name this line for every failure.
void check(PF_Err err, std::int32_t line) {
    if (err != PF_Err_NONE) throw Exception_After_Effects(pf_error, err, parameter_file, line);
}

// A failed check-in during clean-up is logged and dropped.
void log_failed_checkin(PF_Err err) noexcept {
    // Building the text can itself throw, for instance when memory runs out. An exception leaving
    // a noexcept function ends the process, so the warning is given up instead.
    try {
        std::ostringstream line;
        line << "-**### WARNING ###**-: " << "PF_CHECKIN_PARAM() failed in AE_Param destructor. Error code: " << err
             << "\n";
        Log::instance().write(line, 2);
    } catch (...) {
    }
}

// Runs from the get_ae_param deleter and from give_back, where nothing can be thrown, so a refused
// check-in is logged and does not reach the caller.
void checkin(PF_InData* in_data, PF_ParamDef* def) noexcept {
    const PF_Err err = in_data->inter.checkin_param(in_data->effect_ref, def);
    if (err != PF_Err_NONE) log_failed_checkin(err);
}

// PF_Fixed is a 16.16 number: 98304 gives 1.5 and -32768 gives -0.5. A double holds each 32-bit
// value divided by 65536 exactly, so nothing is rounded.
double fixed_to_double(PF_Fixed value) { return static_cast<double>(value) / 65536.0; }

} // namespace

// ---- Parameter_AE ----

Parameter_AE::Parameter_AE(PF_InData* in_data, PF_ParamDef** params, std::int32_t index)
    : _in_data(in_data), _params(params), _index(index) {
    // The parameter array is not checked here because it may be null; entry checks it when a
    // method needs it.
    QD_ASSERT(in_data != nullptr);
}

// Returns the host's own record, so writes through the reference change the parameter array
// itself. The length of the array is not known here: the caller must pass an index that lies
// within it.
PF_ParamDef& Parameter_AE::entry(int index) const {
    // The smart-render commands send no parameter array: setters and the
    // array-based getters cannot serve them.
    QD_ASSERT_MSG(_params != nullptr, "parameter \"" << description().name << "\" needs the host's parameter array, "
                                                     << "which this call does not carry");
    QD_ASSERT_MSG(index >= 0 && _params[index] != nullptr,
                  "parameter array entry " << index << " of \"" << description().name << "\" is missing");
    return *_params[index];
}

// A negative time stands for the current time, because 0 is a real time: -1 checks out at
// current_time, 0 at time 0. The first branch hands out the array entry with a deleter that does
// nothing, as the host owns that record; writing through it would change the array.
std::shared_ptr<PF_ParamDef> Parameter_AE::get_ae_param(int index, int time) const {
    if (_params != nullptr && description().control_only && time < 0)
        return std::shared_ptr<PF_ParamDef>(&entry(index), [](PF_ParamDef*) {});

    // The unique_ptr owns the record until the shared_ptr takes it over. If the check-out fails,
    // the throw below frees the record without checking it in.
    auto def = std::make_unique<PF_ParamDef>();
    std::memset(def.get(), 0, sizeof(PF_ParamDef));
    // The deleter captures this local pointer and not the parameter object, so the record may
    // outlive the object. It still has to be released while the host's input record is valid.
    PF_InData* in_data = _in_data;
    QD_ASSERT(in_data->inter.checkout_param != nullptr);
    const PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, index,
                                                     time >= 0 ? time : in_data->current_time,
                                                     in_data->time_step, in_data->time_scale, def.get());
    if (err != PF_Err_NONE) throw Exception_After_Effects("PF_CHECKOUT_PARAM() failed", err, parameter_file, __LINE__);
    // Should the control block fail, the deleter checks the record in.
    return std::shared_ptr<PF_ParamDef>(def.release(), [in_data](PF_ParamDef* record) {
        // The check-in needs the record's contents, so it comes before the delete.
        checkin(in_data, record);
        delete record;
    });
}

// The host call takes the array entry along with the index, so a refresh needs the parameter
// array; without one, entry throws.
void Parameter_AE::update_ui(int index) {
    ae::Suite<PF_ParamUtilsSuite2> suite(_in_data->pica_basicP, "PF Param Utils Suite", 2);
    check(suite->PF_UpdateParamUI(_in_data->effect_ref, index, &entry(index)), __LINE__);
}

void Parameter_AE::update_ui() { update_ui(_index); }

// The flag is or-ed in so that change flags already set on the entry stay set. A pure control has
// no changed value to announce and is just refreshed.
void Parameter_AE::commit() {
    if (description().control_only)
        update_ui();
    else
        entry(_index).uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

// The host flag means collapsed, so opening clears it and closing sets it.
void Parameter_AE::set_expanded(bool open) {
    PF_ParamDef& def = entry(_index);
    if (open)
        def.flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
    else
        def.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
    update_ui();
    commit();
}

// The host flag means disabled, so it is the inverse of the argument. It is stored before the host
// test, so the entry is up to date even when no refresh is requested.
void Parameter_AE::set_enabled(bool on) {
    PF_ParamDef& def = entry(_index);
    if (on)
        def.ui_flags &= ~PF_PUI_DISABLED;
    else
        def.ui_flags |= PF_PUI_DISABLED;
    // Premiere refreshes only layer controls on request; the others take the
    // stored flag when they are next drawn.
    if (ae::host_is_premiere(_in_data) && def.param_type != PF_Param_LAYER) return;
    // Reached for each kind of control outside Premiere, and for layer controls within it.
    update_ui();
}

// Works like set_enabled with the invisible flag, but requests the refresh on each host, with no
// exception for Premiere.
void Parameter_AE::set_visible(bool shown) {
    PF_ParamDef& def = entry(_index);
    if (shown)
        def.ui_flags &= ~PF_PUI_INVISIBLE;
    else
        def.ui_flags |= PF_PUI_INVISIBLE;
    update_ui();
}

// ---- simple kinds ----

Group_Parameter_AE::Group_Parameter_AE(const Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                                       std::int32_t index)
    : Group_Parameter(d), Parameter_AE(in_data, params, index) {}

// The model class is a virtual base, so it is constructed before Parameter_AE whatever order the
// list gives. This holds for the other kinds here too, except the custom parameter, whose model
// class is an ordinary first base.
Group_End_Parameter_AE::Group_End_Parameter_AE(const Parameter_Description& d, PF_InData* in_data,
                                               PF_ParamDef** params, std::int32_t index)
    : Group_End_Parameter(d), Parameter_AE(in_data, params, index) {}

// A button has no value to read or write; what it does with the host comes from Parameter_AE
// alone.
Button_Parameter_AE::Button_Parameter_AE(const Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                                         std::int32_t index)
    : Button_Parameter(d), Parameter_AE(in_data, params, index) {}

// ---- colour ----

Rgba_Parameter_AE::Rgba_Parameter_AE(const Rgba_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                                     std::int32_t index)
    : Rgba_Parameter(d), Parameter_AE(in_data, params, index), _alpha_index(index + 1) {}

// The colour goes into the record as one byte per channel, so finer steps than that are not kept
// by a write.
void Rgba_Parameter_AE::set_value(double red, double green, double blue, double alpha) {
    PF_ParamDef& def = entry(_index);
    def.u.cd.value.red = ae::colour_byte(red);
    def.u.cd.value.green = ae::colour_byte(green);
    def.u.cd.value.blue = ae::colour_byte(blue);
    // Without an alpha id the next entry is not this colour's slider and must not be touched. NaN
    // is handled apart because std::clamp would return it unchanged; otherwise 1.7 is stored as
    // 1.0 and -0.2 as 0.0.
    if (kind_description().alpha_id >= 1)
        entry(_alpha_index).u.fs_d.value = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    commit();
}

void Rgba_Parameter_AE::value(double* red, double* green, double* blue) {
    // The byte channels are read first and scaled to 0..1, so 255 gives 1.0 and 128 gives about
    // 0.502. For a pure control this is the final result.
    const std::shared_ptr<PF_ParamDef> def = get_ae_param(_index, -1);
    *red = def->u.cd.value.red / 255.0;
    *green = def->u.cd.value.green / 255.0;
    *blue = def->u.cd.value.blue / 255.0;
    if (description().control_only) return;
    // For an ordinary colour the host's floating-point value replaces the byte values, which keeps
    // precision that 8 bits would lose. The record must still be checked out here, so def is held
    // until the function returns.
    ae::Suite<PF_ColorParamSuite1> suite(_in_data->pica_basicP, "PF ColorParamSuite", 1);
    PF_PixelFloat colour{};
    // A host error throws with the byte values already stored in the caller's outputs.
    check(suite->PF_GetFloatingPointColorFromColorDef(_in_data->effect_ref, def.get(), &colour), __LINE__);
    *red = colour.red;
    *green = colour.green;
    *blue = colour.blue;
}

// Reads through the double overload, so both forms follow the same path, and then narrows the
// result.
void Rgba_Parameter_AE::value(float* red, float* green, float* blue) {
    double r = 0.0, g = 0.0, b = 0.0;
    value(&r, &g, &b);
    *red = static_cast<float>(r);
    *green = static_cast<float>(g);
    *blue = static_cast<float>(b);
}

// Reads the entry after the colour as a float slider. It has meaning just for a colour with an
// alpha_id of at least 1, the case in which set_value writes that slider.
double Rgba_Parameter_AE::alpha() { return get_ae_param(_alpha_index, -1)->u.fs_d.value; }

// ---- integer ----

Int_Parameter_AE::Int_Parameter_AE(const Int_Parameter_Description& d, PF_InData* in_data, PF_ParamDef** params,
                                   std::int32_t index)
    : Int_Parameter(d), Parameter_AE(in_data, params, index) {}

// The temporary shared_ptr lives to the end of the full expression, so the number is copied out
// before the record is checked in. The other one-line getters rely on the same rule.
std::int32_t Int_Parameter_AE::value() { return get_ae_param(_index, -1)->u.sd.value; }
void Int_Parameter_AE::set_value(std::int32_t) { not_provided(); }
void Int_Parameter_AE::set_valid_range(std::int32_t, std::int32_t) { not_provided(); }
void Int_Parameter_AE::set_slider_range(std::int32_t, std::int32_t) { not_provided(); }

// ---- float ----

Float_Parameter_AE::Float_Parameter_AE(const Float_Parameter_Description& d, PF_InData* in_data,
                                       PF_ParamDef** params, std::int32_t index)
    : Float_Parameter(d), Parameter_AE(in_data, params, index) {}

// Reads through get_ae_param, so it also works in calls without a parameter array, unlike the two
// slider limits below.
double Float_Parameter_AE::value() { return get_ae_param(_index, -1)->u.fs_d.value; }
// The limits come from the array entry and not from a check-out, so they show what
// set_slider_range wrote earlier in the same call, and they fail when there is no array.
double Float_Parameter_AE::slider_min() { return entry(_index).u.fs_d.slider_min; }
double Float_Parameter_AE::slider_max() { return entry(_index).u.fs_d.slider_max; }

// The value is stored as given; it is not clamped to the valid range here.
void Float_Parameter_AE::set_value(double value) {
    entry(_index).u.fs_d.value = value;
    commit();
}

// Changes the limits and redraws, but does not commit, because the value itself is unchanged. A
// current value outside the new limits is left as it is.
void Float_Parameter_AE::set_valid_range(double min, double max) {
    PF_ParamDef& def = entry(_index);
    def.u.fs_d.valid_min = static_cast<PF_FpShort>(min);
    def.u.fs_d.valid_max = static_cast<PF_FpShort>(max);
    update_ui();
}

// The limits are narrowed to single precision: after a maximum of 0.1 is set, slider_max returns
// about 0.1000000015. The valid range is separate and stays as it was.
void Float_Parameter_AE::set_slider_range(double min, double max) {
    PF_ParamDef& def = entry(_index);
    def.u.fs_d.slider_min = static_cast<PF_FpShort>(min);
    def.u.fs_d.slider_max = static_cast<PF_FpShort>(max);
    update_ui();
}

// The precision is the number of decimals the control shows, so 2 displays 0.25 in full. It
// affects the display and not the stored value, hence a refresh without a commit.
void Float_Parameter_AE::set_precision(std::int32_t precision) {
    entry(_index).u.fs_d.precision = static_cast<A_short>(precision);
    update_ui();
}

// ---- angle ----

Angle_Parameter_AE::Angle_Parameter_AE(const Angle_Parameter_Description& d, PF_InData* in_data,
                                       PF_ParamDef** params, std::int32_t index)
    : Angle_Parameter(d), Parameter_AE(in_data, params, index) {}

// The host keeps degrees in 16.16 form: 5898240 / 65536 gives 90.0.
double Angle_Parameter_AE::value() { return fixed_to_double(get_ae_param(_index, -1)->u.ad.value); }
void Angle_Parameter_AE::set_value(double) { not_provided(); }
void Angle_Parameter_AE::set_valid_range(double, double) { not_provided(); }
double Angle_Parameter_AE::valid_min() { not_provided(); }
double Angle_Parameter_AE::valid_max() { not_provided(); }

// ---- checkbox ----

Checkbox_Parameter_AE::Checkbox_Parameter_AE(const Checkbox_Parameter_Description& d, PF_InData* in_data,
                                             PF_ParamDef** params, std::int32_t index)
    : Checkbox_Parameter(d), Parameter_AE(in_data, params, index) {}

bool Checkbox_Parameter_AE::value() { return get_ae_param(_index, -1)->u.bd.value != 0; }

void Checkbox_Parameter_AE::set_value(bool value) {
    entry(_index).u.bd.value = value ? 1 : 0;
    commit();
}

// ---- choice ----

Choice_Parameter_AE::Choice_Parameter_AE(const Choice_Parameter_Description& d, PF_InData* in_data,
                                         PF_ParamDef** params, std::int32_t index)
    : Choice_Parameter(d), Parameter_AE(in_data, params, index) {}

// Host choices count from 1 and the model's from 0, so a stored 1 is returned as 0. set_value
// applies the opposite shift.
std::int32_t Choice_Parameter_AE::value() { return get_ae_param(_index, -1)->u.pd.value - 1; }

void Choice_Parameter_AE::set_value(std::int32_t index) {
    const auto& items = kind_description().items;
    // Checked before the entry is written, so a refused index leaves the parameter unchanged. With
    // three items, 0 to 2 pass and are stored as 1 to 3.
    QD_ASSERT_MSG(index >= 0 && static_cast<std::size_t>(index) < items.size(),
                  "choice " << index << " of \"" << description().name << "\" is not one of its " << items.size()
                            << " items");
    entry(_index).u.pd.value = index + 1;
    commit();
}

// ---- point ----

Point_2d_Parameter_AE::Point_2d_Parameter_AE(const Point_2d_Parameter_Description& d, PF_InData* in_data,
                                             PF_ParamDef** params, std::int32_t index)
    : Point_2d_Parameter(d), Parameter_AE(in_data, params, index) {}

Vector_2<double> Point_2d_Parameter_AE::value() {
    // Both coordinates come from one check-out, so they belong to the same moment. In 16.16 form
    // 41975808 becomes 640.5.
    const std::shared_ptr<PF_ParamDef> def = get_ae_param(_index, -1);
    return {fixed_to_double(def->u.td.x_value), fixed_to_double(def->u.td.y_value)};
}

void Point_2d_Parameter_AE::set_value(Vector_2<double>) { not_provided(); }

// ---- layer ----

Layer_Parameter_AE::Layer_Parameter_AE(const Layer_Parameter_Description& d, PF_InData* in_data,
                                       PF_ParamDef** params, std::int32_t index)
    : Layer_Parameter(d), Parameter_AE(in_data, params, index) {}

// The test depends on host and API version. The first branch reads the array entry without
// checking the layer out, so it needs the parameter array.
bool Layer_Parameter_AE::has_layer() {
    if (ae::host_is_after_effects(_in_data) && ae::api_version_at_least(_in_data, 13, 9))
        return entry(_index).u.ld.reserved0 != 0; // the host's reference to the chosen layer
    // Other cases from API 12.11 on check the layer out and take the presence of pixel data as the
    // sign of a chosen layer. Below that version the answer is false, whatever the user has
    // chosen.
    if (ae::api_version_at_least(_in_data, 12, 11)) return get_ae_param(_index, -1)->u.ld.data != nullptr;
    return false;
}

// ---- custom ----

Custom_Parameter_AE::Custom_Parameter_AE(Custom_Parameter_Implementation* handler,
                                         const Custom_Parameter_Description& d, PF_InData* in_data,
                                         PF_ParamDef** params, void* temp_gui_data, std::int32_t index)
    : Custom_Parameter(handler, d), Parameter_AE(in_data, params, index), _temp_gui_data(temp_gui_data) {
    // The record in Block has no initialiser of its own, so both are zeroed here before anything
    // can read them. Neither block is locked yet; that waits for data or gui_data.
    std::memset(&_data.record, 0, sizeof(PF_ParamDef));
    std::memset(&_gui_data.record, 0, sizeof(PF_ParamDef));
}

// Releasing calls the host through _in_data, so the object has to be destroyed before the host
// call that supplied that record ends.
Custom_Parameter_AE::~Custom_Parameter_AE() {
    release(_data);
    release(_gui_data);
}

// Used on the failure paths of lock_block, before a pointer is stored. It does nothing when the
// handle came from the parameter array, and clearing the flag first limits each check-out to one
// check-in.
void Custom_Parameter_AE::give_back(Block& block) noexcept {
    if (!block.checked_out) return;
    block.checked_out = false;
    checkin(_in_data, &block.record);
}

void* Custom_Parameter_AE::lock_block(Block& block, std::int32_t index) {
    // Later calls return the same address, so the handle is locked once however often the data is
    // asked for.
    if (block.pointer) return block.pointer;
    PF_Handle handle = nullptr;
    if (_params != nullptr) {
        handle = entry(index).u.arb_d.value;
    } else {
        // An earlier attempt that failed may have left its contents in the record, so it is
        // cleared before each check-out.
        std::memset(&block.record, 0, sizeof(PF_ParamDef));
        QD_ASSERT(_in_data->inter.checkout_param != nullptr);
        check(_in_data->inter.checkout_param(_in_data->effect_ref, index, _in_data->current_time,
                                             _in_data->time_step, _in_data->time_scale, &block.record),
              __LINE__);
        // Set after the check-out has succeeded, so a failed one is not checked in, and before the
        // handle is examined, so that give_back can return the record.
        block.checked_out = true;
        handle = block.record.u.arb_d.value;
    }
    if (handle == nullptr) {
        // The record goes back before the throw because release skips a block without a pointer,
        // so the destructor would not check it in. The condition below is then known to be false
        // and serves to raise the error.
        give_back(block);
        QD_ASSERT_MSG(handle != nullptr, "custom parameter \"" << description().name << "\" has no data at index "
                                                               << index);
    }
    QD_ASSERT(_in_data->utils != nullptr);
    void* pointer = _in_data->utils->host_lock_handle(handle);
    // A failed lock is reported as lack of memory, again after the record has been given back.
    if (pointer == nullptr) {
        give_back(block);
        throw std::bad_alloc();
    }
    // Stored last, once nothing more can fail. A non-null pointer therefore means that the handle
    // is locked, which is what release and the early return above rely on.
    block.handle = handle;
    block.pointer = pointer;
    return pointer;
}

// Undoes lock_block in reverse order: the handle is unlocked first and the record it came from is
// checked in afterwards. A block that was not locked, or is already released, returns at once.
void Custom_Parameter_AE::release(Block& block) noexcept {
    if (!block.pointer) return;
    // The handle unlocked is the one that was locked.
    _in_data->utils->host_unlock_handle(block.handle);
    block.pointer = nullptr;
    block.handle = nullptr;
    if (!block.checked_out) return;
    // A handle taken from the parameter array has no check-out to undo and has already returned
    // above.
    block.checked_out = false;
    const PF_Err err = _in_data->inter.checkin_param(_in_data->effect_ref, &block.record);
    if (err == PF_Err_NONE) return;
    // A host error like any other, reported by its constructor; it must not
    // leave the destructor.
    try {
        Exception_After_Effects report(pf_error, err, parameter_file, __LINE__);
    } catch (...) {
    }
}

// The address stays valid until this object is destroyed; callers must not keep it longer or free
// it.
void* Custom_Parameter_AE::data() { return lock_block(_data, _index); }

// The companion occupies the next host index: with the parameter at 5, its panel data is read from
// 6. It has its own block, so either can be locked without the other.
void* Custom_Parameter_AE::gui_data() { return lock_block(_gui_data, _index + 1); }

// Passes on the pointer the factory found. It is null when the call carries no event context, so
// callers have to test it.
void* Custom_Parameter_AE::temp_gui_data() { return _temp_gui_data; }

// The change is flagged before the redraw is requested. Both steps use the array entry, so this
// fails in calls that carry no parameter array.
void Custom_Parameter_AE::data_changed() {
    commit();
    Parameter_AE::update_ui();
}

void Custom_Parameter_AE::gui_data_changed() {
    // commit would flag the value at _index, so the companion's entry is flagged directly. The
    // redraw is still requested for the main control.
    entry(_index + 1).uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    Parameter_AE::update_ui();
}

// The qualified name selects the base version; an unqualified call would call this function again
// without end.
void Custom_Parameter_AE::update_ui() { Parameter_AE::update_ui(); }

// ---- factory ----

Parameter_Factory_After_Effects::Parameter_Factory_After_Effects(PF_InData* in_data, PF_ParamDef** params,
                                                                 PF_EventExtra* event_extra)
    : _in_data(in_data), _params(params), _event_extra(event_extra) {}

// Shared by the kinds whose constructors take the same four arguments. The host index follows from
// the order of the create calls alone, so a parameter set must create its parameters in the order
// the host has them.
template <typename Object, typename Description>
std::unique_ptr<Object> Parameter_Factory_After_Effects::make(const Description& d) {
    const auto index = static_cast<std::int32_t>(_next_index);
    auto object = std::make_unique<Object>(d, _in_data, _params, index);
    // Advances past each host entry the parameter occupies: if it starts at 3 and takes two, the
    // next one gets 5. This comes after construction, so a constructor that throws leaves the
    // count unchanged.
    _next_index += ae::parameter_slot_count(d);
    return object;
}

// This and the creators below differ just in the concrete class they name; make assigns the index.
// The result refers to the host call's records and must not be kept beyond that call.
std::unique_ptr<Group_Parameter> Parameter_Factory_After_Effects::create_group(const Parameter_Description& d) {
    return make<Group_Parameter_AE>(d);
}

std::unique_ptr<Group_End_Parameter> Parameter_Factory_After_Effects::create_group_end(
    const Parameter_Description& d) {
    return make<Group_End_Parameter_AE>(d);
}

// Passes the colour's own index; the constructor derives the alpha slider's index by adding one.
std::unique_ptr<Rgba_Parameter> Parameter_Factory_After_Effects::create_rgba(const Rgba_Parameter_Description& d) {
    return make<Rgba_Parameter_AE>(d);
}

std::unique_ptr<Int_Parameter> Parameter_Factory_After_Effects::create_int(const Int_Parameter_Description& d) {
    return make<Int_Parameter_AE>(d);
}

std::unique_ptr<Float_Parameter> Parameter_Factory_After_Effects::create_float(
    const Float_Parameter_Description& d) {
    return make<Float_Parameter_AE>(d);
}

std::unique_ptr<Angle_Parameter> Parameter_Factory_After_Effects::create_angle(
    const Angle_Parameter_Description& d) {
    return make<Angle_Parameter_AE>(d);
}

std::unique_ptr<Checkbox_Parameter> Parameter_Factory_After_Effects::create_checkbox(
    const Checkbox_Parameter_Description& d) {
    return make<Checkbox_Parameter_AE>(d);
}

std::unique_ptr<Button_Parameter> Parameter_Factory_After_Effects::create_button(const Parameter_Description& d) {
    return make<Button_Parameter_AE>(d);
}

std::unique_ptr<Choice_Parameter> Parameter_Factory_After_Effects::create_choice(
    const Choice_Parameter_Description& d) {
    return make<Choice_Parameter_AE>(d);
}

std::unique_ptr<Point_2d_Parameter> Parameter_Factory_After_Effects::create_point_2d(
    const Point_2d_Parameter_Description& d) {
    return make<Point_2d_Parameter_AE>(d);
}

std::unique_ptr<Layer_Parameter> Parameter_Factory_After_Effects::create_layer(
    const Layer_Parameter_Description& d) {
    return make<Layer_Parameter_AE>(d);
}

// Does not go through make, because this constructor also takes the handler and the panel state.
// The index is taken and advanced in the same way.
std::unique_ptr<Custom_Parameter> Parameter_Factory_After_Effects::create_custom(
    Custom_Parameter_Implementation* handler, const Custom_Parameter_Description& d) {
    const auto index = static_cast<std::int32_t>(_next_index);
    // The event bridge keeps the context's transient panel state in the
    // second plug-in state word of the event's context.
    void* temp_gui_data = nullptr;
    // The context is a handle, a pointer to a pointer, so both levels are tested before the state
    // word is read. In calls other than events the extra is null and the panel state stays null.
    if (_event_extra != nullptr && _event_extra->contextH != nullptr && *_event_extra->contextH != nullptr)
        temp_gui_data = reinterpret_cast<void*>((*_event_extra->contextH)->plugin_state[1]);
    auto object = std::make_unique<Custom_Parameter_AE>(handler, d, _in_data, _params, temp_gui_data, index);
    _next_index += ae::parameter_slot_count(d);
    // Links the handler back to the new object so that it can reach the host side. The pointer
    // does not own the object: the returned unique_ptr does, and the link must not be used once
    // that is gone.
    if (handler != nullptr) handler->_host_implementation = object.get();
    return object;
}

} // namespace qd
