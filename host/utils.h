// The simulated host's text callbacks of PF_InData::utils (ansi.sprintf and
// ansi.strcpy). Their only targets in these plug-ins are the 256-byte return
// message and the 32-byte parameter name, so the host writes no more than
// those hold and records a text that would not have fitted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ae_effect.h"

namespace qdh {

class Host;

class Host_Utils {
public:
    static constexpr std::size_t message_size = PF_MAX_EFFECT_MSG_LEN + 1; // sprintf's target
    static constexpr std::size_t name_size = 32;                            // strcpy's target

    explicit Host_Utils(Host& host);
    ~Host_Utils();
    Host_Utils(const Host_Utils&) = delete;
    Host_Utils& operator=(const Host_Utils&) = delete;

    static Host_Utils& current();

    // The format and the formatted text of the latest sprintf.
    std::string last_format() const;
    std::string last_sprintf() const;
    // The source of the latest strcpy.
    std::string last_strcpy() const;
    std::size_t sprintf_count() const;
    std::size_t strcpy_count() const;
    // One text per call whose text did not fit its target.
    std::vector<std::string> problems() const;

    A_long sprintf(A_char* buffer, const A_char* format, va_list args);
    A_char* strcpy(A_char* destination, const A_char* source);

private:
    Host& host;
    mutable std::mutex mutex;
    std::string format_;
    std::string formatted_;
    std::string copied_;
    std::size_t sprintfs = 0;
    std::size_t strcpys = 0;
    std::vector<std::string> misuse;
};

} // namespace qdh
