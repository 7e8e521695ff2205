// The custom parameter data bridge. Every handle locked here is unlocked on
// every path, and a block made here is disposed of again when a later step of
// the same request fails, so the host never receives a half-made block.
#include "base/after_effects/helper/ae_arbitrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "util/assert.h"

namespace qd::ae {

namespace {

// Serves the host's requests on the data blocks of custom parameters: create, copy, compare,
// interpolate, dispose and convert to text. handle_arbitrary finds the parameter and the matching
// function table by the request's refcon, and the table does the work on locked handle memory.
// Requests that yield a block start from a default one held by a New_Handle, fill it, and write it
// to the host's slot as the last step. Flattened data is the table's text with a zero byte, so
// flat_size, flatten and unflatten have to agree on that form.
const char* const arb_file = "base/after_effects/helper/ae_arb";
const char* const arbitrary_host_file = "base/after_effects/after_effects_host";

PF_UtilCallbacks& utils_of(PF_InData* in_data) {
    QD_ASSERT(in_data != nullptr && in_data->utils != nullptr);
    return *in_data->utils;
}

void require_table(const std::shared_ptr<Custom_Data_Functions>& table) {
    if (!table) throw_assert("data_functions", "ASSERT()", arb_file, __LINE__);
}

// A handle locked for one scope; a null handle or a failed lock leaves it
// unlocked (get() is then null).
class Handle_Lock {
public:
    // data is null both for a null handle, which is not passed to the host, and for a failed lock,
    // so the destructor unlocks exactly what was locked.
    Handle_Lock(PF_UtilCallbacks& utils_, PF_Handle handle_)
        : utils(utils_), handle(handle_), data(handle_ ? utils_.host_lock_handle(handle_) : nullptr) {}
    ~Handle_Lock() {
        if (data) utils.host_unlock_handle(handle);
    }
    // A copy would unlock the same handle a second time.
    Handle_Lock(const Handle_Lock&) = delete;
    Handle_Lock& operator=(const Handle_Lock&) = delete;

    void* get() const { return data; }
    // The locked memory; std::bad_alloc when the handle cannot be locked.
    void* require() const {
        if (!data) throw std::bad_alloc();
        return data;
    }

private:
    PF_UtilCallbacks& utils;
    PF_Handle handle;
    void* data;
};

// A handle made by this request: disposed of unless handed to the host.
class New_Handle {
public:
    New_Handle(PF_UtilCallbacks& utils_, PF_Handle handle_) : utils(utils_), handle(handle_) {}
    ~New_Handle() {
        if (handle) utils.host_dispose_handle(handle);
    }
    New_Handle(const New_Handle&) = delete;
    New_Handle& operator=(const New_Handle&) = delete;

    PF_Handle get() const { return handle; }
    // Clearing the member keeps the destructor from disposing of a block that now belongs to the
    // caller.
    PF_Handle release() {
        PF_Handle h = handle;
        handle = nullptr;
        return h;
    }

private:
    PF_UtilCallbacks& utils;
    PF_Handle handle;
};

// A default block that the caller fills further and hands to the host with
// release(); until then a failure disposes of it.
PF_Handle make_default_block(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data) {
    require_table(table);
    PF_UtilCallbacks& utils = utils_of(in_data);
    const std::int64_t size = table->size();
    QD_ASSERT(size >= 0);
    New_Handle block(utils, utils.host_new_handle(static_cast<A_u_longlong>(size)));
    if (!block.get()) throw_assert("false", "ASSERT()", arb_file, __LINE__);
    {
        // The lock lives in its own scope so the handle is unlocked before it is released to the
        // caller. If set_default throws, the lock goes first and the block is disposed of after
        // it.
        Handle_Lock lock(utils, block.get());
        if (!lock.get()) throw_assert("false", "ASSERT()", arb_file, __LINE__);
        table->set_default(lock.get());
    }
    return block.release();
}

std::intptr_t refcon_value(const void* refcon) { return reinterpret_cast<std::intptr_t>(refcon); }

[[noreturn]] void refuse(const char* message, PF_Err code) {
    throw Exception_After_Effects(message, code, arbitrary_host_file, __LINE__);
}

void require_out(const void* pointer) {
    // The host names where the answer goes; without it nothing can be answered.
    if (pointer == nullptr) refuse("arbitrary data request without a place for its answer", PF_Err_BAD_CALLBACK_PARAM);
}

void flat_size(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, PF_ArbitraryH handle,
               A_u_long* size) {
    require_out(size);
    *size = 0;
    if (!handle) return;
    Handle_Lock lock(utils_of(in_data), handle);
    // The extra byte is the terminating zero: a text of 5 characters reports 6. A missing block
    // has already reported 0.
    const std::string text = table->to_text(lock.require());
    *size = static_cast<A_u_long>(text.size() + 1);
}

void flatten(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, PF_ArbitraryH handle,
             A_u_long buffer_size, void* buffer) {
    if (!handle) refuse("flatten of a missing block", PF_Err_BAD_CALLBACK_PARAM);
    Handle_Lock lock(utils_of(in_data), handle);
    const std::string text = table->to_text(lock.require());
    // A buffer larger than the flat size is a legitimate request: the text and
    // its zero byte go first and the rest is cleared. A smaller one cannot
    // hold the value.
    if (buffer == nullptr || static_cast<std::uint64_t>(buffer_size) < text.size() + 1)
        refuse("flatten buffer smaller than the flat size", PF_Err_BAD_CALLBACK_PARAM);
    auto* bytes = static_cast<char*>(buffer);
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    // With a text of 5 characters and a buffer of 8, 6 bytes are copied and 2 cleared. The
    // subtraction cannot wrap below zero, because smaller buffers were refused above.
    std::memset(bytes + text.size() + 1, 0, buffer_size - (text.size() + 1));
}

void unflatten(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, A_u_long buffer_size,
               const void* buffer, PF_ArbitraryH* out) {
    require_out(out);
    PF_UtilCallbacks& utils = utils_of(in_data);
    // Starting from a default block means a null buffer still yields the default value, and the
    // host's slot stays untouched if from_text throws.
    New_Handle block(utils, make_default_block(table, in_data));
    if (buffer != nullptr) {
        const auto* bytes = static_cast<const char*>(buffer);
        const void* zero = std::memchr(bytes, 0, buffer_size);
        // The search stops at buffer_size, so text without a zero byte is taken whole. Bytes after
        // the first zero are ignored: a, b, 0, 0 in a buffer of 4 gives a length of 2, which drops
        // the padding flatten adds.
        const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                        : static_cast<std::size_t>(buffer_size);
        Handle_Lock lock(utils, block.get());
        table->from_text(lock.require(), std::string(bytes, length));
    }
    *out = block.release();
}

void print(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, PF_ArbitraryH handle,
           A_u_long buffer_size, A_char* buffer) {
    if (!handle) refuse("print of a missing block", PF_Err_BAD_CALLBACK_PARAM);
    if (buffer == nullptr || buffer_size == 0) refuse("print without a buffer", PF_Err_BAD_CALLBACK_PARAM);
    Handle_Lock lock(utils_of(in_data), handle);
    const std::string text = table->to_text(lock.require());
    // Too long a text is cut, not refused as in flatten: 10 characters into a buffer of 8 leave 7
    // and the zero byte. The earlier refusal of size 0 keeps buffer_size - 1 from wrapping around.
    const std::size_t length = std::min<std::size_t>(text.size(), buffer_size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
}

} // namespace

// Accepts the code of either the value or the panel state. The loop does not stop at a match, so
// with shared codes the last parameter in the list wins. Callers do not test for null: an unknown
// refcon raises an error instead.
Custom_Parameter* find_custom_parameter(const std::list<Parameter*>& parameters, const void* refcon) {
    Custom_Parameter* cp = nullptr;
    for (Parameter* parameter : parameters) {
        auto* custom = dynamic_cast<Custom_Parameter*>(parameter);
        if (custom == nullptr) continue;
        const auto& d = custom->kind_description();
        if (refcon_value(refcon) == static_cast<std::intptr_t>(d.data_code) ||
            refcon_value(refcon) == static_cast<std::intptr_t>(d.gui_data_code))
            cp = custom;
    }
    if (!cp) throw_assert("cp", "recieved arb or ui event for unknown parameter type.", arbitrary_host_file, __LINE__);
    return cp;
}

// A refcon other than the value's code gives the panel table, so call this only with a refcon that
// find_custom_parameter has matched to this parameter.
std::shared_ptr<Custom_Data_Functions> data_functions_for(Custom_Parameter& parameter, const void* refcon) {
    Custom_Parameter_Implementation* handler = parameter.handler();
    QD_ASSERT(handler != nullptr);
    if (refcon_value(refcon) == static_cast<std::intptr_t>(parameter.kind_description().data_code))
        return handler->data_functions();
    return handler->gui_data_functions();
}

void arb_new(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, PF_ArbitraryH* out) {
    require_table(table);
    QD_ASSERT(out != nullptr);
    *out = make_default_block(table, in_data);
}

// Leaves the destination as it was when either side is missing. handle_arbitrary passes a fresh
// default block, so copying a missing source gives the host the default value. An existing
// destination must already be large enough for the table's data.
void arb_copy(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
              const PF_ArbitraryH* source, PF_ArbitraryH* destination) {
    require_table(table);
    if (source == nullptr || *source == nullptr) return;
    PF_UtilCallbacks& utils = utils_of(in_data);
    Handle_Lock from(utils, *source);
    void* from_data = from.require();
    if (destination == nullptr || *destination == nullptr) return;
    Handle_Lock to(utils, *destination);
    table->copy(from_data, to.require());
}

// Unlike in arb_copy, a missing handle on any side is an error here: its lock stays empty and
// require() throws std::bad_alloc before the table is called.
void arb_interpolate(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
                     const PF_ArbitraryH* left, const PF_ArbitraryH* right, PF_ArbitraryH* out, double t) {
    require_table(table);
    PF_UtilCallbacks& utils = utils_of(in_data);
    Handle_Lock out_lock(utils, out ? *out : nullptr);
    Handle_Lock left_lock(utils, left ? *left : nullptr);
    Handle_Lock right_lock(utils, right ? *right : nullptr);
    void* out_data = out_lock.require();
    table->interpolate(left_lock.require(), right_lock.require(), out_data, t);
}

// Reports equal or not equal, without an order. A missing or unlockable side throws, and the
// result then already holds EQUAL, so the caller has to go by the error and not by the result.
void arb_compare(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
                 const PF_ArbitraryH* a, const PF_ArbitraryH* b, PF_ArbCompareResult* result) {
    require_table(table);
    require_out(result);
    PF_UtilCallbacks& utils = utils_of(in_data);
    Handle_Lock a_lock(utils, a ? *a : nullptr);
    Handle_Lock b_lock(utils, b ? *b : nullptr);
    *result = PF_ArbCompare_EQUAL;
    if (!a_lock.get() || !b_lock.get())
        throw Exception_After_Effects("Compare did not yield both parameters", PF_Err_INTERNAL_STRUCT_DAMAGED,
                                      arb_file, __LINE__);
    if (!table->compare(a_lock.get(), b_lock.get())) *result = PF_ArbCompare_NOT_EQUAL;
}

void handle_arbitrary(PF_InData* in_data, PF_OutData*, PF_ArbParamsExtra* extra, Plugin& plugin) {
    QD_ASSERT(extra != nullptr);
    // Functions outside the known range are ignored before any look-up. Within it, an unknown
    // refcon is an error even for a dispose request, since parameter and table are resolved first.
    if (extra->which_function < PF_Arbitrary_NEW_FUNC || extra->which_function > PF_Arbitrary_SCAN_FUNC) return;

    // Every request record begins with the refcon.
    const void* refcon = extra->u.new_func_params.refconPV;
    Custom_Parameter* parameter = find_custom_parameter(plugin.parameters(), refcon);
    const std::shared_ptr<Custom_Data_Functions> table = data_functions_for(*parameter, refcon);
    require_table(table);

    auto& u = extra->u;
    switch (extra->which_function) {
    case PF_Arbitrary_NEW_FUNC:
        arb_new(table, in_data, u.new_func_params.arbPH);
        return;
    case PF_Arbitrary_DISPOSE_FUNC:
        if (u.dispose_func_params.arbH) utils_of(in_data).host_dispose_handle(u.dispose_func_params.arbH);
        return;
    case PF_Arbitrary_COPY_FUNC: {
        // Checked before anything is allocated. destination below is a second copy of the handle
        // for arb_copy to read; block keeps ownership until release(), so a failing copy disposes
        // of the block and leaves the host's slot unwritten.
        require_out(u.copy_func_params.dst_arbPH);
        New_Handle block(utils_of(in_data), make_default_block(table, in_data));
        PF_ArbitraryH destination = block.get();
        arb_copy(table, in_data, &u.copy_func_params.src_arbH, &destination);
        *u.copy_func_params.dst_arbPH = block.release();
        return;
    }
    case PF_Arbitrary_FLAT_SIZE_FUNC:
        flat_size(table, in_data, u.flat_size_func_params.arbH, u.flat_size_func_params.flat_data_sizePLu);
        return;
    case PF_Arbitrary_FLATTEN_FUNC:
        flatten(table, in_data, u.flatten_func_params.arbH, u.flatten_func_params.buf_sizeLu,
                u.flatten_func_params.flat_dataPV);
        return;
    case PF_Arbitrary_UNFLATTEN_FUNC:
        unflatten(table, in_data, u.unflatten_func_params.buf_sizeLu, u.unflatten_func_params.flat_dataPV,
                  u.unflatten_func_params.arbPH);
        return;
    case PF_Arbitrary_INTERP_FUNC: {
        require_out(u.interp_func_params.interpPH);
        New_Handle block(utils_of(in_data), make_default_block(table, in_data));
        PF_ArbitraryH out = block.get();
        arb_interpolate(table, in_data, &u.interp_func_params.left_arbH, &u.interp_func_params.right_arbH, &out,
                        u.interp_func_params.tF);
        *u.interp_func_params.interpPH = block.release();
        return;
    }
    case PF_Arbitrary_COMPARE_FUNC:
        arb_compare(table, in_data, &u.compare_func_params.a_arbH, &u.compare_func_params.b_arbH,
                    u.compare_func_params.resultP);
        return;
    case PF_Arbitrary_PRINT_SIZE_FUNC:
        // The size is the same for every value and does not look at the text; print cuts what does
        // not fit the buffer it is given.
        require_out(u.print_size_func_params.print_sizePLu);
        *u.print_size_func_params.print_sizePLu = arb_print_size;
        return;
    case PF_Arbitrary_PRINT_FUNC:
        print(table, in_data, u.print_func_params.arbH, u.print_func_params.print_sizeLu,
              u.print_func_params.print_bufferPC);
        return;
    case PF_Arbitrary_SCAN_FUNC:
        // Keyframe texts are not read back: the host is told so rather than
        // being left with success and no block.
        refuse("keyframe text cannot be read", PF_Err_CANNOT_PARSE_KEYFRAME_TEXT);
    }
}

void handle_arbitrary(PF_InData* in_data, PF_OutData* out_data, PF_ArbParamsExtra* extra, Plugin* plugin) {
    QD_ASSERT(plugin != nullptr);
    handle_arbitrary(in_data, out_data, extra, *plugin);
}

} // namespace qd::ae
