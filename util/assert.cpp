// The exception family's reports and the stack trace of a failed check.
#include "util/assert.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/after_effects/helper/ae_names.h"
#include "util/log.h"

namespace qd {

namespace {

// Turns failures into log reports. The reporting constructors compose their text and hand it to
// Log before the throw completes, so a failure is recorded even when a caller swallows the
// exception. Failed checks arrive through throw_assert, and their report also carries a stack
// trace: stack_trace collects the addresses and detail::format_stack_trace turns them into lines.
// The error-code exceptions share write_warning, which takes the name of the code from the ae
// lookup functions.
constexpr int max_frames = 128;
constexpr std::size_t line_buffer_size = 4098;

// The kind text supplies its own trailing space, because the name follows it directly.
void write_warning(const char* kind, const std::string& name, std::int32_t code,
                   const std::string& source_file, std::int32_t line, const std::string& message) {
    std::ostringstream report;
    report << "-**### WARNING ###**-: " << kind << name << " (" << code << "). Thrown in file "
           << source_file << " line " << line << ". " << message << "\n";
    Log::instance().write(report, 2);
}

// Lets unique_ptr own memory that C functions got from malloc; the default delete would be the
// wrong way to release it.
struct Free_Deleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

Exception_Assert::Exception_Assert(const std::string& message, const std::string& condition,
                                   const std::string& source_file, std::int32_t line)
    : Exception_Runtime(message) {
    std::ostringstream report;
    report << "-**###  ERROR  ###**-: " << "-**### ASSERTION FAILED ###** (" << condition << ") in "
           << source_file << " line " << line << ". " << message << "\n";
    // Three frames are the trace itself, this constructor and throw_assert, so
    // the first frame shown is the one that made the check.
    report << stack_trace(3) << "\n";
    Log::instance().write(report, 3);
}

// The member code is set before the body runs, so the name lookup and the report can read it. The
// base class keeps only the message for what().
Exception_After_Effects::Exception_After_Effects(const std::string& message, std::int32_t code_,
                                                 const std::string& source_file, std::int32_t line)
    : Exception_Runtime(message), code(code_) {
    write_warning("After Effects Error: ", ae::error_name(code), code, source_file, line, message);
}

Exception_Ae_Suite::Exception_Ae_Suite(const std::string& message, std::int32_t code_,
                                       const std::string& source_file, std::int32_t line)
    : Exception_Runtime(message), code(code_) {
    write_warning("After Effects Suite Error: ", ae::suite_error_name(code), code, source_file, line,
                  message);
}

Exception_Premiere::Exception_Premiere(const std::string& message, std::int32_t code_,
                                       const std::string& source_file, std::int32_t line)
    : Exception_Runtime(message), code(code_) {
    write_warning("Premiere Error with code: ", ae::premiere_error_name(code), code, source_file,
                  line, message);
}

void throw_assert(const std::string& condition, const std::string& message,
                  const std::string& source_file, std::int32_t line) {
    throw Exception_Assert(message, condition, source_file, line);
}

namespace detail {

// Frame numbers are positions in the full trace, so with skip 3 and count 10 the lines run from 3
// to 9. A negative skip counts as 0, and a skip of count or more gives no frame lines.
std::string format_stack_trace(void* const* addresses, int count, char* const* symbols,
                               std::int32_t skip) {
    std::string result;
    char buffer[line_buffer_size];
    for (int i = skip < 0 ? 0 : skip; i < count; ++i) {
        const char* raw = symbols != nullptr ? symbols[i] : nullptr;
        if (raw != nullptr) std::puts(raw);

        Dl_info info{};
        // dladdr can find the containing module without finding a symbol, so the name is tested as
        // well. Otherwise the system's text is shown, or the address alone.
        if (dladdr(addresses[i], &info) != 0 && info.dli_sname != nullptr) {
            const char* name = info.dli_sname;
            // Declared outside the inner block because name may point into this buffer until the
            // line is formatted.
            std::unique_ptr<char, Free_Deleter> demangled;
            // Mangled C++ names begin with an underscore. Plain C names skip the demangler, and a
            // name it rejects is printed as it stands.
            if (name[0] == '_') {
                int status = -1;
                demangled.reset(abi::__cxa_demangle(name, nullptr, nullptr, &status));
                if (status == 0 && demangled) name = demangled.get();
            }
            // Distance from the symbol's start: a symbol at 0x1000 and an address of 0x1024 give +
            // 36.
            const std::ptrdiff_t offset =
                static_cast<const char*>(addresses[i]) - static_cast<const char*>(info.dli_saddr);
            std::snprintf(buffer, sizeof buffer, "%-3d %*p %s + %zd\n", i, 18, addresses[i], name,
                          static_cast<ssize_t>(offset));
        } else {
            std::snprintf(buffer, sizeof buffer, "%-3d %*p %s\n", i, 18, addresses[i],
                          raw != nullptr ? raw : "");
        }
        result += buffer;
    }
    // backtrace never reports more than the array holds, so a full array is marked as cut, even
    // for a stack of exactly 128 frames.
    if (count == max_frames) result += "[truncated]\n";
    return result;
}

} // namespace detail

// noinline keeps the frame count that the skip argument relies on.
__attribute__((noinline)) std::string stack_trace(std::int32_t skip) {
    void* addresses[max_frames];
    const int count = backtrace(addresses, max_frames);
    // The symbol list may be missing (out of memory); the trace is then made
    // from the addresses alone and the list is never read.
    std::unique_ptr<char*, Free_Deleter> symbols(backtrace_symbols(addresses, count));
    return detail::format_stack_trace(addresses, count, symbols.get(), skip);
}

} // namespace qd
