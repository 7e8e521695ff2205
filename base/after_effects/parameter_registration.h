// Registration of a plug-in's parameters with the host at PF_Cmd_PARAMS_SETUP,
// and the number of host slots each description takes.
#pragma once

#include <cstdint>
#include <list>

#include "base/parameter.h"
#include "sdk/ae_params.h"

namespace qd::ae {

// Host slots of one description: 2 for a colour with an alpha slider and for
// a custom parameter (data and "_gui_data" companion), else 1. Registration
// and the host parameter factory count with the same numbers.
std::int32_t parameter_slot_count(const Parameter_Description& d);
std::int32_t parameter_slot_count(const Rgba_Parameter_Description& d);
std::int32_t parameter_slot_count(const Int_Parameter_Description& d);
std::int32_t parameter_slot_count(const Float_Parameter_Description& d);
std::int32_t parameter_slot_count(const Angle_Parameter_Description& d);
std::int32_t parameter_slot_count(const Checkbox_Parameter_Description& d);
std::int32_t parameter_slot_count(const Choice_Parameter_Description& d);
std::int32_t parameter_slot_count(const Point_2d_Parameter_Description& d);
std::int32_t parameter_slot_count(const Layer_Parameter_Description& d);
std::int32_t parameter_slot_count(const Custom_Parameter_Description& d);

// Adds every parameter of the list to the host, in order, and sets
// out_data->num_params. Stops at the first host refusal (thrown).
void setup_parameters(PF_InData* in_data, PF_OutData* out_data, std::list<Parameter*> parameters);

// The host's common flag words of a description.
PF_ParamFlags parameter_flags(const Parameter_Description& d);
PF_ParamUIFlags parameter_ui_flags(const Parameter_Description& d);

// Conversions into the host's records.
A_u_char colour_byte(double component);        // clamped to 0..1, times 255, truncated
PF_Fixed degrees_to_fixed(double degrees);     // 16.16, truncated
PF_Fixed fraction_to_percent_fixed(double f);  // whole percentage in 16.16

} // namespace qd::ae
