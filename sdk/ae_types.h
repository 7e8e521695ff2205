// Our own declarations of the host's basic types, codes and the suite broker.
// Written from what the plug-ins use of the effect interface; record layouts
// are ours wherever the host leaves them open. Declarations only.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t A_char;
typedef uint8_t A_u_char;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int64_t A_longlong;
typedef uint64_t A_u_longlong;
typedef double A_FpLong;
typedef float A_FpShort;
typedef int32_t A_Err;
typedef uint8_t A_Boolean;
typedef int32_t PF_Boolean;
typedef int32_t SPErr;
typedef int32_t prSuiteError;
typedef int32_t PF_Err;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamValue;
typedef int32_t PF_Fixed; // 16.16 fixed point
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef void* PF_ProgPtr; // the host's opaque reference to one effect instance
typedef void** PF_Handle; // host memory: a pointer to the host's block pointer

// Four-character codes as the host writes them ('FXTC' and so on).
constexpr A_long PF_FOURCC(char a, char b, char c, char d) {
    return static_cast<A_long>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                               static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

// Effect-interface results.
enum : PF_Err {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};

enum : A_Err { A_Err_NONE = 0, A_Err_GENERIC = 1, A_Err_ALLOC = 2 };

// Suite broker results (most of them four-character codes).
enum : SPErr {
    kSPNoError = 0,
    kSPOutOfMemoryError = -148,
    kSPUnimplementedError = 0x21494D50,      // '!IMP'
    kSPBadParameterError = 0x5061726D,       // 'Parm'
    kSPSuiteNotFoundError = 0x53214664,      // 'S!Fd'
    kSPSuiteAlreadyReleasedError = 0x5352656C, // 'SRel'
};

// Premiere suite results.
enum : prSuiteError {
    suiteError_NoError = 0,
    suiteError_Fail = static_cast<prSuiteError>(0x80000000u),
    suiteError_InvalidParms = static_cast<prSuiteError>(0x80000001u),
    suiteError_OutOfMemory = static_cast<prSuiteError>(0x80000002u),
};

// The suite broker handed to the plug-in in PF_InData::pica_basicP.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
    int32_t (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
    SPErr (*Undefined)(void);
};
