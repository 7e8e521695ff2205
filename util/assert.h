// The error channel: the exception family and the assertion call. Every
// failure inside the plug-ins travels as one of these (or std::bad_alloc);
// each reporting exception writes its report to the debug log when built.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace qd {

// Common base of the family; never thrown by itself.
class Exception_Runtime : public std::runtime_error {
public:
    explicit Exception_Runtime(const std::string& message) : std::runtime_error(message) {}
};

// A failed check. what() is the message alone, never the condition.
class Exception_Assert : public Exception_Runtime {
public:
    Exception_Assert(const std::string& message, const std::string& condition,
                     const std::string& source_file, std::int32_t line);
};

// A failed effect-interface call (PF_Err) or AEGP suite call (A_Err).
class Exception_After_Effects : public Exception_Runtime {
public:
    Exception_After_Effects(const std::string& message, std::int32_t code,
                            const std::string& source_file, std::int32_t line);
    std::int32_t code;
};

// A suite the broker could not hand out (SPErr).
class Exception_Ae_Suite : public Exception_Runtime {
public:
    Exception_Ae_Suite(const std::string& message, std::int32_t code,
                       const std::string& source_file, std::int32_t line);
    std::int32_t code;
};

// A failed Premiere suite call (prSuiteError).
class Exception_Premiere : public Exception_Runtime {
public:
    Exception_Premiere(const std::string& message, std::int32_t code,
                       const std::string& source_file, std::int32_t line);
    std::int32_t code;
};

// The host asked to stop; no failure, so nothing is logged.
class Exception_Abort : public Exception_Runtime {
public:
    Exception_Abort() : Exception_Runtime("abort computation exception") {}
};

// Builds an Exception_Assert (which logs its report) and throws it.
[[noreturn]] void throw_assert(const std::string& condition, const std::string& message,
                               const std::string& source_file, std::int32_t line);

// The current call stack, one line per frame, leaving out the `skip`
// innermost frames; every frame is also echoed to standard output.
std::string stack_trace(std::int32_t skip);

namespace detail {
// The formatting of a trace from its addresses and the system's symbol texts
// (which may be null: then only addresses and the loader's names are used).
std::string format_stack_trace(void* const* addresses, int count, char* const* symbols,
                               std::int32_t skip);
} // namespace detail

} // namespace qd

// A tested condition passes its own source text; the message is "ASSERT()".
#define QD_ASSERT(condition)                                                         \
    do {                                                                             \
        if (!(condition)) ::qd::throw_assert(#condition, "ASSERT()", __FILE__, __LINE__); \
    } while (0)

// A tested condition with an explanatory message composed with stream output.
#define QD_ASSERT_MSG(condition, stream_message)                                     \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::ostringstream qd_assert_stream_;                                    \
            qd_assert_stream_ << stream_message;                                     \
            ::qd::throw_assert(#condition, qd_assert_stream_.str(), __FILE__, __LINE__); \
        }                                                                            \
    } while (0)

// A case that is not built.
#define QD_ASSERT_INCOMPLETE()                                                        \
    ::qd::throw_assert("ASSERT_INCOMPLETE", "found something that needs implementation", \
                       __FILE__, __LINE__)

// A failure found by other means than a tested expression.
#define QD_ASSERT_FAIL(stream_message)                                               \
    do {                                                                             \
        std::ostringstream qd_assert_stream_;                                        \
        qd_assert_stream_ << stream_message;                                         \
        ::qd::throw_assert("ASSERT_FAIL", qd_assert_stream_.str(), __FILE__, __LINE__); \
    } while (0)
