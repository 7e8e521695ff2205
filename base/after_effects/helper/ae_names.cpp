// Fixed name tables of the host's codes.
#include "base/after_effects/helper/ae_names.h"

#include <array>
#include <utility>

namespace qd::ae {

namespace {

// Turns numeric host codes into their symbolic names by looking them up in tables fixed at build
// time. Scattered error codes sit in code and name pairs that find_name scans, Premiere codes sit
// in runs addressed by their offset from a first code, and commands index plain arrays directly.
// Codes arrive signed, and the error lookups compare them as unsigned 32-bit values, so codes with
// the top bit set still match. A code without an entry yields a fallback text or an empty string
// instead of a failure.
struct Code_Name {
    std::uint32_t code;
    const char* name;
};

// Scans from the front and returns the first match, so a table needs no sorting, but a duplicate
// code further down would never be found. The signed code is cast before comparing: -148 becomes
// 0xFFFFFF6C, the same value the table entry holds after its own cast.
template <std::size_t N>
std::string find_name(const std::array<Code_Name, N>& table, std::int32_t code,
                      const char* fallback) {
    for (const auto& entry : table)
        if (entry.code == static_cast<std::uint32_t>(code)) return entry.name;
    return fallback;
}

// The array size must follow the number of rows: too many rows do not compile, while too few leave
// trailing entries with code 0 and a null name. The row for 0 at the front keeps such an entry
// from being matched.
constexpr std::array<Code_Name, 9> error_names{{
    {0, "PF_Err_NONE"},
    {4, "PF_Err_OUT_OF_MEMORY"},
    {512, "PF_Err_INTERNAL_STRUCT_DAMAGED"},
    {513, "PF_Err_INVALID_INDEX"},
    {514, "PF_Err_UNRECOGNIZED_PARAM_TYPE"},
    {515, "PF_Err_INVALID_CALLBACK"},
    {516, "PF_Err_BAD_CALLBACK_PARAM"},
    {517, "PF_Interrupt_CANCEL"},
    {518, "PF_Err_CANNOT_PARSE_KEYFRAME_TEXT"},
}};

// The rows ascend when read as signed numbers, which is why the negative code stands before 0. The
// cast on it is required, since a negative constant may not narrow to an unsigned field inside
// braces.
constexpr std::array<Code_Name, 34> suite_error_names{{
    {static_cast<std::uint32_t>(-148), "kSPOutOfMemoryError"},
    {0, "kSPNoError"},
    {0x21416371, "kSPCantAcquirePluginError"},
    {0x21494D50, "kSPUnimplementedError"},
    {0x214E626C, "kSPBlockDebugNotEnabledError"},
    {0x214E6F77, "kSPCantChangeBlockDebugNowError"},
    {0x2152656C, "kSPCantReleasePluginError"},
    {0x3F416470, "kSPUnknownAdapterError"},
    {0x41495343, "kSPAlreadyInSPCallerError"},
    {0x41644578, "kSPAdapterAlreadyExistsError"},
    {0x4164486F, "kSPCantAddHostPluginError"},
    {0x416C526C, "kSPPluginAlreadyReleasedError"},
    {0x42464974, "kSPBadFileListIteratorError"},
    {0x42507249, "kSPBadPropertyListIteratorError"},
    {0x4264414C, "kSPBadAdapterListIteratorError"},
    {0x426B5267, "kSPBlockSizeOutOfRangeError"},
    {0x4350504C, "kSPCorruptPiPLError"},
    {0x48215374, "kHostCanceledStartupPluginsError"},
    {0x4E535050, "kSPNotASweetPeaPluginError"},
    {0x50214664, "kSPPluginNotFound"},
    {0x5061726D, "kSPBadParameterError"},
    {0x50694830, "kSPBadPluginHost"},
    {0x50694C49, "kSPBadPluginListIteratorError"},
    {0x53214664, "kSPSuiteNotFoundError"},
    {0x53457869, "kSPSuiteAlreadyExistsError"},
    {0x53495673, "kSPBadSuiteInternalVersionError"},
    {0x534C4974, "kSPBadSuiteListIteratorError"},
    {0x5352656C, "kSPSuiteAlreadyReleasedError"},
    {0x54416464, "kSPTroubleAddingFilesError"},
    {0x54496E69, "kSPTroubleInitializingError"},
    {0x66626172, "fbar - general programming error"},
    {0x696E7472, "kSPOperationInterrupted"},
    {0x70466C73, "kSPPluginCachesFlushResponse"},
    {0x73746F70, "kSPUserCanceledError"},
}};

// Runs of consecutive Premiere codes: the first code and the names in order;
// a null name is a code without a name.
struct Code_Run {
    std::uint32_t first;
    // An initializer_list only refers to its elements. The names stay valid because each list is
    // initialised in place inside the static table; a run filled from a temporary list would be
    // left dangling.
    std::initializer_list<const char*> names;
};

// A name's position is its code, so adding or removing one inside a run shifts all names after it;
// a code without a name needs a nullptr to hold its place. Example: 0x8003000F is offset 15 in the
// run from 0x80030000, suiteError_ExporterSuspended. Runs must not overlap, as the first one
// covering a code answers.
const Code_Run premiere_runs[] = {
    {0, {"suiteError_NoError"}},
    {99, {"malUnknownError", "malSupports7", "malSupports8"}},
    {0x00010000,
     {"suiteError_RenderPending", "suiteError_RenderedFrameNotFound",
      "suiteError_RenderedFrameCanceled"}},
    {0x00020000, {"suiteError_TimeRoundedAudioRate"}},
    {0x00030001,
     {"suiteError_CompilerCompileAbort", "suiteError_CompilerCompileDone", nullptr,
      "suiteError_CompilerOutputFormatAccept", "suiteError_CompilerOutputFormatDecline",
      "suiteError_CompilerRebuildCutList", "suiteError_CompilerIterateCompiler",
      "suiteError_CompilerIterateCompilerDone", "suiteError_CompilerInternalErrorSilent",
      "suiteError_CompilerIterateCompilerCacheable"}},
    {0x000C0000, {"suiteError_NoMoreData"}},
    {0x80000000,
     {"suiteError_Fail", "suiteError_InvalidParms", "suiteError_OutOfMemory",
      "suiteError_InvalidCall", "suiteError_NotImplemented", "suiteError_IDNotValid"}},
    {0x80010000, {"suiteError_RenderInvalidPixelFormat", "suiteError_RenderCompletionProcNotSet"}},
    {0x80030000,
     {"suiteError_CompilerBadFormatIndex", "suiteError_CompilerInternalError",
      "suiteError_CompilerOutOfDiskSpace", "suiteError_CompilerBufferFull",
      "suiteError_CompilerErrOther", "suiteError_CompilerErrMemory",
      "suiteError_CompilerErrFileNotFound", "suiteError_CompilerErrTooManyOpenFiles",
      "suiteError_CompilerErrPermErr", "suiteError_CompilerErrOpenErr",
      "suiteError_CompilerErrInvalidDrive", "suiteError_CompilerErrDupFile",
      "suiteError_CompilerErrIo", "suiteError_CompilerErrInUse",
      "suiteError_CompilerErrCodecBadInput", "suiteError_ExporterSuspended",
      "suiteError_ExporterNoMoreFrames"}},
    {0x80040000, {"suiteError_FileBufferTooSmall", "suiteError_FileNotImportableFileType"}},
    {0x80050000, {"suiteError_LegacyInvalidVideoRate"}},
    {0x80060000,
     {"suiteError_PlayModuleAudioInitFailure", "suiteError_PlayModuleAudioIllegalPlaySetting",
      "suiteError_PlayModuleAudioNotInitialized", "suiteError_PlayModuleAudioNotStarted",
      "suiteError_PlayModuleAudioIllegalAction"}},
    {0x80070000, {"suiteError_PlayModuleDeviceControlSuiteIllegalCallSequence"}},
    {0x80080000,
     {"suiteError_MediaAcceleratorSuitePathNotFound",
      "suiteError_MediaAcceleratorSuiteRegisterFailure"}},
    {0x80090000,
     {"suiteError_RepositoryReadFailed", "suiteError_RepositoryWriteFailed",
      "suiteError_NotActivated", "suiteError_DataNotPresent",
      "suiteError_ServerCommunicationFailed", "suiteError_Internal"}},
    {0x800A0000, {"suiteError_StringNotFound", "suiteError_StringBufferTooSmall"}},
    {0x800B0000, {"suiteError_NoKeyframeAfterInTime"}},
    {0x800D0000, {"suiteError_InstanceDestroyed"}},
};

// Indexed by the command number itself, so the unused and reserved commands keep their places. The
// 30 names must match the upper bound of 29 written out in command_name.
constexpr const char* command_names_0_to_29[] = {
    "PF_Cmd_ABOUT", "PF_Cmd_GLOBAL_SETUP", "PF_Cmd_UNUSED_0", "PF_Cmd_GLOBAL_SETDOWN",
    "PF_Cmd_PARAMS_SETUP", "PF_Cmd_SEQUENCE_SETUP", "PF_Cmd_SEQUENCE_RESETUP",
    "PF_Cmd_SEQUENCE_FLATTEN", "PF_Cmd_SEQUENCE_SETDOWN", "PF_Cmd_DO_DIALOG",
    "PF_Cmd_FRAME_SETUP", "PF_Cmd_RENDER", "PF_Cmd_FRAME_SETDOWN", "PF_Cmd_USER_CHANGED_PARAM",
    "PF_Cmd_UPDATE_PARAMS_UI", "PF_Cmd_EVENT", "PF_Cmd_GET_EXTERNAL_DEPENDENCIES",
    "PF_Cmd_COMPLETELY_GENERAL", "PF_Cmd_QUERY_DYNAMIC_FLAGS", "PF_Cmd_AUDIO_RENDER",
    "PF_Cmd_AUDIO_SETUP", "PF_Cmd_AUDIO_SETDOWN", "PF_Cmd_ARBITRARY_CALLBACK",
    "PF_Cmd_SMART_PRE_RENDER", "PF_Cmd_SMART_RENDER", "PF_Cmd_RESERVED1", "PF_Cmd_RESERVED2",
    "PF_Cmd_RESERVED3", "PF_Cmd_GET_FLATTENED_SEQUENCE_DATA", "PF_Cmd_TRANSLATE_PARAMS_TO_PREFS",
};

// Starts at command 31, since 30 has no name here; the index is the command minus 31.
constexpr const char* command_names_31_to_33[] = {
    "PF_Cmd_SMART_RENDER_GPU", "PF_Cmd_GPU_DEVICE_SETUP", "PF_Cmd_GPU_DEVICE_SETDOWN"};

} // namespace

std::string error_name(std::int32_t code) { return find_name(error_names, code, "unknown error"); }

std::string suite_error_name(std::int32_t code) {
    return find_name(suite_error_names, code, "unknown error");
}

std::string premiere_error_name(std::int32_t code) {
    // Codes from 0x80000000 up arrive as negative numbers; unsigned, they compare correctly with
    // the start of each run.
    const auto value = static_cast<std::uint32_t>(code);
    for (const auto& run : premiere_runs) {
        // Testing the lower bound first keeps the unsigned subtraction from wrapping. For 100 the
        // run from 99 gives offset 1, malSupports7; 102 gives offset 3, past its three names, and
        // the search goes on.
        if (value < run.first || value - run.first >= run.names.size()) continue;
        const char* name = run.names.begin()[value - run.first];
        // A null pointer must not reach the std::string constructor. 0x00030003 hits the nullptr
        // at offset 2 and returns an empty string, just like a code outside the runs.
        return name != nullptr ? name : "";
    }
    return "";
}

std::string command_name(std::int32_t command) {
    // The check for negative numbers matters because the command is used as an array index without
    // a cast.
    if (command >= 0 && command <= 29) return command_names_0_to_29[command];
    // Command 32 becomes index 1, PF_Cmd_GPU_DEVICE_SETUP; 30 falls between both ranges and is
    // reported as unknown.
    if (command >= 31 && command <= 33) return command_names_31_to_33[command - 31];
    return "unknown command";
}

} // namespace qd::ae
