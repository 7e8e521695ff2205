// The simulated host's arbitrary data: every request of PF_Cmd_ARBITRARY_CALLBACK
// (new, dispose, copy, flat size, flatten, unflatten, interpolate, compare,
// print size, print, scan) sent through a plug-in's entry, and the flattened
// bytes of each custom parameter kept as a project file holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sdk/ae_params.h"

namespace qdh {

class Host;

// A plug-in's entry point, loaded or linked in.
using Entry_Point = std::function<PF_Err(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*)>;

class Arb_Data {
public:
    explicit Arb_Data(Host& host);
    Arb_Data(const Arb_Data&) = delete;
    Arb_Data& operator=(const Arb_Data&) = delete;

    // What one request answered. A block the plug-in made for the host is in
    // `handle` and belongs to the host from then on.
    struct Answer {
        PF_Err err = PF_Err_NONE;
        PF_ArbitraryH handle = nullptr;
        A_u_long size = 0;                          // flat size, print size
        PF_ArbCompareResult compare = PF_ArbCompare_EQUAL;
        std::vector<char> bytes;                    // flatten, print: the whole buffer
        std::vector<std::string> problems;          // the host's ledgers after the request
    };

    // The refcon the host hands back for the arbitrary parameter at index.
    static void* refcon_of(int index);

    Answer make_new(const Entry_Point& entry, void* refcon);
    Answer dispose(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle);
    Answer copy(const Entry_Point& entry, void* refcon, PF_ArbitraryH source);
    Answer flat_size(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle);
    // The buffer is buffer_size bytes of the pattern 0xEE before the call.
    Answer flatten(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle, A_u_long buffer_size);
    Answer unflatten(const Entry_Point& entry, void* refcon, const std::vector<char>& bytes);
    // As unflatten, with a data pointer the host leaves null.
    Answer unflatten_nothing(const Entry_Point& entry, void* refcon);
    Answer interpolate(const Entry_Point& entry, void* refcon, PF_ArbitraryH left, PF_ArbitraryH right, double t);
    Answer compare(const Entry_Point& entry, void* refcon, PF_ArbitraryH a, PF_ArbitraryH b);
    Answer print_size(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle);
    Answer print(const Entry_Point& entry, void* refcon, PF_ArbitraryH handle, A_u_long buffer_size);
    Answer scan(const Entry_Point& entry, void* refcon, const std::string& text);
    // Any request record, sent as it is.
    Answer send(const Entry_Point& entry, PF_ArbParamsExtra& extra);

    // ---- the project ----
    // Flattens the current value of the arbitrary parameter at index (flat
    // size, then flatten into exactly that many bytes) and keeps the bytes.
    PF_Err save(const Entry_Point& entry, int index);
    const std::vector<char>& stored(int index) const;
    void set_stored(int index, const std::vector<char>& bytes);
    // Reads the kept bytes back (unflatten) into a new block that becomes the
    // parameter's value.
    PF_Err load(const Entry_Point& entry, int index);

private:
    // Adopts the block a request made and reads the host's ledgers.
    Answer finish(Answer answer, PF_ArbitraryH made);

    Host& host;
    std::map<int, std::vector<char>> project;
};

} // namespace qdh
