// The custom parameter data bridge: blocks of custom parameter data made,
// copied, interpolated and compared through the host's handles, and the
// host's arbitrary-data requests carried out with the plug-in's tables.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "base/parameter.h"
#include "base/parameter_custom.h"
#include "base/parameter_data_functions.h"
#include "base/plugin.h"
#include "sdk/ae_params.h"

namespace qd::ae {

// The last custom parameter of the list whose value code or panel-state code
// equals the refcon; fails the "cp" check when there is none.
Custom_Parameter* find_custom_parameter(const std::list<Parameter*>& parameters, const void* refcon);

// The table of the block a refcon names: the handler's value table for the
// value code, its panel-state table otherwise.
std::shared_ptr<Custom_Data_Functions> data_functions_for(Custom_Parameter& parameter, const void* refcon);

// A new block holding the table's default value, stored in *out.
void arb_new(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data, PF_ArbitraryH* out);
// Copies one existing block into another; a null source does nothing.
void arb_copy(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
              const PF_ArbitraryH* source, PF_ArbitraryH* destination);
// Writes the value between two keyframes at t into an existing block.
void arb_interpolate(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
                     const PF_ArbitraryH* left, const PF_ArbitraryH* right, PF_ArbitraryH* out, double t);
// Equal or not equal; never less or more.
void arb_compare(const std::shared_ptr<Custom_Data_Functions>& table, PF_InData* in_data,
                 const PF_ArbitraryH* a, const PF_ArbitraryH* b, PF_ArbCompareResult* result);

// One PF_Cmd_ARBITRARY_CALLBACK request.
void handle_arbitrary(PF_InData* in_data, PF_OutData* out_data, PF_ArbParamsExtra* extra, Plugin& plugin);
void handle_arbitrary(PF_InData* in_data, PF_OutData* out_data, PF_ArbParamsExtra* extra, Plugin* plugin);

// The answer to a print-size request: the print buffer the host offers.
constexpr A_u_long arb_print_size = 1024;

} // namespace qd::ae
