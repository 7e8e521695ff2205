// The simulated host's arbitrary-data requests and project storage.
#include "host/arb_data.h"

#include <cstring>
#include <stdexcept>

#include "host/handle_memory.h"
#include "host/host.h"
#include "host/params.h"

namespace qdh {

namespace {

// Drives a plug-in's arbitrary-data entry one request at a time and turns each outcome into an
// Answer. A request starts as a zeroed record carrying the refcon, gets the union member for its
// selector filled in, often with pointers to the caller's locals, and goes through send and then
// finish, which takes over a block made without error. Saving chains flat size and flatten into a
// map of bytes by parameter index; loading feeds those bytes to unflatten and installs the new
// block as the parameter's value.
PF_ArbParamsExtra request(PF_FunctionSelector which, void* refcon) {
    PF_ArbParamsExtra extra;
    std::memset(&extra, 0, sizeof extra);
    extra.which_function = which;
    extra.u.new_func_params.refconPV = refcon; // every request record starts with it
    return extra;
}

} // namespace

Arb_Data::Arb_Data(Host& host_) : host(host_) {}

// Reads the arbitrary-data member of the parameter's union, so index must name a custom parameter
// of the current Params service.
void* Arb_Data::refcon_of(int index) { return Params::current().value(index).u.arb_d.refconPV; }

// Sets only the error code; the callers copy sizes, bytes or results in afterwards. The in and out
// records are new for each call, and what the plug-in writes to out_data is dropped.
Arb_Data::Answer Arb_Data::send(const Entry_Point& entry, PF_ArbParamsExtra& extra) {
    Answer answer;
    PF_InData in_data = host.in_data();
    PF_OutData out_data{};
    answer.err = entry(PF_Cmd_ARBITRARY_CALLBACK, &in_data, &out_data, nullptr, nullptr, &extra);
    return answer;
}

// After a failed request the handle stays null and nothing is adopted, even if the plug-in wrote
// to `made`. Requests that make no block pass null.
Arb_Data::Answer Arb_Data::finish(Answer answer, PF_ArbitraryH made) {
    // A block the request made is the host's from now on.
    if (answer.err == PF_Err_NONE && made != nullptr) {
        answer.handle = made;
        Handle_Memory::current().adopt(made);
    }
    answer.problems = host.ledger_problems();
    return answer;
}

Arb_Data::Answer Arb_Data::make_new(const Entry_Point& entry, void* refcon) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_NEW_FUNC, refcon);
    PF_ArbitraryH made = nullptr;
    extra.u.new_func_params.arbPH = &made;
    // Sent in a statement of its own: if send were an argument of the finish call, `made` could be
    // copied before it was filled, because C++ leaves the order of arguments open.
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

Arb_Data::Answer Arb_Data::dispose(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_DISPOSE_FUNC, refcon);
    extra.u.dispose_func_params.arbH = handle;
    return finish(send(entry, extra), nullptr);
}

Arb_Data::Answer Arb_Data::copy(const Entry_Point& entry, void* refcon, PF_ArbitraryH source) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_COPY_FUNC, refcon);
    PF_ArbitraryH made = nullptr;
    extra.u.copy_func_params.src_arbH = source;
    extra.u.copy_func_params.dst_arbPH = &made;
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

Arb_Data::Answer Arb_Data::flat_size(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_FLAT_SIZE_FUNC, refcon);
    // Starts at the largest 32-bit value, so that a size the plug-in never wrote does not look
    // like an answer of 0.
    A_u_long size = 0xFFFFFFFFu;
    extra.u.flat_size_func_params.arbH = handle;
    extra.u.flat_size_func_params.flat_data_sizePLu = &size;
    Answer answer = send(entry, extra);
    answer.size = size;
    return finish(std::move(answer), nullptr);
}

Arb_Data::Answer Arb_Data::flatten(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle,
                                   A_u_long buffer_size) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_FLATTEN_FUNC, refcon);
    // Bytes the plug-in leaves alone keep the pattern, which helps to show how far it wrote. The
    // whole buffer comes back even when the request fails.
    std::vector<char> buffer(buffer_size, static_cast<char>(0xEE));
    extra.u.flatten_func_params.arbH = handle;
    extra.u.flatten_func_params.buf_sizeLu = buffer_size;
    extra.u.flatten_func_params.flat_dataPV = buffer.data();
    Answer answer = send(entry, extra);
    answer.bytes = std::move(buffer);
    return finish(std::move(answer), nullptr);
}

Arb_Data::Answer Arb_Data::unflatten(const Entry_Point& entry, void* refcon, const std::vector<char>& bytes) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_UNFLATTEN_FUNC, refcon);
    // The host reads a copy of exactly the stored bytes, so a reader that
    // looked past them would be caught by the memory checkers.
    std::vector<char> data(bytes);
    PF_ArbitraryH made = nullptr;
    extra.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(data.size());
    // Empty input goes out as size 0 with a null pointer, not with whatever data() gives for an
    // empty vector.
    extra.u.unflatten_func_params.flat_dataPV = data.empty() ? nullptr : data.data();
    extra.u.unflatten_func_params.arbPH = &made;
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

Arb_Data::Answer Arb_Data::unflatten_nothing(const Entry_Point& entry, void* refcon) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_UNFLATTEN_FUNC, refcon);
    PF_ArbitraryH made = nullptr;
    // Claims 16 bytes behind a null pointer, a pairing unflatten cannot produce, since there null
    // comes only with size 0.
    extra.u.unflatten_func_params.buf_sizeLu = 16;
    extra.u.unflatten_func_params.flat_dataPV = nullptr;
    extra.u.unflatten_func_params.arbPH = &made;
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

Arb_Data::Answer Arb_Data::interpolate(const Entry_Point& entry, void* refcon, PF_ArbitraryH left,
                                       PF_ArbitraryH right, double t) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_INTERP_FUNC, refcon);
    PF_ArbitraryH made = nullptr;
    extra.u.interp_func_params.left_arbH = left;
    extra.u.interp_func_params.right_arbH = right;
    extra.u.interp_func_params.tF = t;
    extra.u.interp_func_params.interpPH = &made;
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

Arb_Data::Answer Arb_Data::compare(const Entry_Point& entry, void* refcon, PF_ArbitraryH a, PF_ArbitraryH b) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_COMPARE_FUNC, refcon);
    PF_ArbCompareResult result = PF_ArbCompare_MORE; // neither answer the plug-in gives
    extra.u.compare_func_params.a_arbH = a;
    extra.u.compare_func_params.b_arbH = b;
    extra.u.compare_func_params.resultP = &result;
    Answer answer = send(entry, extra);
    // Copied whatever the error code, replacing the EQUAL an Answer starts with, so an unanswered
    // comparison does not read as equality.
    answer.compare = result;
    return finish(std::move(answer), nullptr);
}

Arb_Data::Answer Arb_Data::print_size(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_PRINT_SIZE_FUNC, refcon);
    A_u_long size = 0;
    extra.u.print_size_func_params.arbH = handle;
    extra.u.print_size_func_params.print_sizePLu = &size;
    Answer answer = send(entry, extra);
    answer.size = size;
    return finish(std::move(answer), nullptr);
}

Arb_Data::Answer Arb_Data::print(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle,
                                 A_u_long buffer_size) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_PRINT_FUNC, refcon);
    std::vector<char> buffer(buffer_size, static_cast<char>(0xEE));
    extra.u.print_func_params.arbH = handle;
    // The caller picks this size freely; it need not match what print_size reported.
    extra.u.print_func_params.print_sizeLu = buffer_size;
    extra.u.print_func_params.print_bufferPC = reinterpret_cast<A_char*>(buffer.data());
    Answer answer = send(entry, extra);
    answer.bytes = std::move(buffer);
    return finish(std::move(answer), nullptr);
}

Arb_Data::Answer Arb_Data::scan(const Entry_Point& entry, void* refcon, const std::string& text) {
    PF_ArbParamsExtra extra = request(PF_Arbitrary_SCAN_FUNC, refcon);
    PF_ArbitraryH made = nullptr;
    extra.u.scan_func_params.bufPC = reinterpret_cast<const A_char*>(text.c_str());
    // The count leaves out the terminating null that c_str() supplies: "abc" is sent as 3 bytes.
    extra.u.scan_func_params.bytes_to_scanLu = static_cast<A_u_long>(text.size());
    extra.u.scan_func_params.arbPH = &made;
    Answer answer = send(entry, extra); // fills `made`
    return finish(std::move(answer), made);
}

// The stored bytes are replaced only when both requests succeed, so a failure keeps the earlier
// ones. A reported flat size of 40 leads to a buffer of exactly 40 bytes, all of which are stored.
PF_Err Arb_Data::save(const Entry_Point& entry, int index) {
    void* refcon = refcon_of(index);
    PF_ArbitraryH value = Params::current().value(index).u.arb_d.value;
    const Answer size = flat_size(entry, refcon, value);
    if (size.err != PF_Err_NONE) return size.err;
    const Answer flat = flatten(entry, refcon, value, size.size);
    if (flat.err != PF_Err_NONE) return flat.err;
    project[index] = flat.bytes;
    return PF_Err_NONE;
}

// Throws rather than returning an error code, so load on an index with nothing stored throws
// before the plug-in is called.
const std::vector<char>& Arb_Data::stored(int index) const {
    auto found = project.find(index);
    if (found == project.end()) throw std::out_of_range("nothing stored for parameter " + std::to_string(index));
    return found->second;
}

// Takes the bytes unchecked, so a load can be tried on data that save did not produce.
void Arb_Data::set_stored(int index, const std::vector<char>& bytes) { project[index] = bytes; }

PF_Err Arb_Data::load(const Entry_Point& entry, int index) {
    const Answer read = unflatten(entry, refcon_of(index), stored(index));
    if (read.err != PF_Err_NONE) return read.err;
    // Reached only after a read without error; otherwise the parameter keeps the value it had.
    Params::current().value(index).u.arb_d.value = read.handle;
    return PF_Err_NONE;
}

} // namespace qdh
