// The simulated host's text callbacks.
#include "host/utils.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/host.h"

namespace qdh {

namespace {

// A variadic call cannot be passed on as it stands, so the arguments travel as a va_list. The
// table holds plain function pointers, so the callback finds its object through current().
A_long cb_sprintf(A_char* buffer, const A_char* format, ...) {
    va_list args;
    va_start(args, format);
    const A_long n = Host_Utils::current().sprintf(buffer, format, args);
    va_end(args);
    return n;
}

A_char* cb_strcpy(A_char* destination, const A_char* source) {
    return Host_Utils::current().strcpy(destination, source);
}

} // namespace

// The ledger check captures this, so it may run only while the object lives.
Host_Utils::Host_Utils(Host& host_) : host(host_) {
    host.utils().ansi.sprintf = &cb_sprintf;
    host.utils().ansi.strcpy = &cb_strcpy;
    host.add_ledger_check([this](std::vector<std::string>& out) {
        for (auto& problem : problems()) out.push_back(problem);
    });
    Current_Service<Host_Utils>::set(this);
}

Host_Utils::~Host_Utils() {
    Current_Service<Host_Utils>::clear(this);
}

Host_Utils& Host_Utils::current() { return Current_Service<Host_Utils>::get("text callbacks"); }

// Formats the full text into a string first, then copies at most message_size bytes of it,
// terminator included. The record and the return value keep the uncut text and its length. When
// formatting fails, the length is negative and buffer gets an empty string.
A_long Host_Utils::sprintf(A_char* buffer, const A_char* format, va_list args) {
    const char* f = reinterpret_cast<const char*>(format);
    // The measuring call uses up its argument list, so it works on a copy and leaves args for the
    // call that writes the text.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, f, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, f, args);
    std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, message_size));
    // In 256 bytes, 255 characters fit with their terminator; from 256 on the copy ends without
    // one, so the last byte is set to zero.
    if (text.size() >= message_size) buffer[message_size - 1] = 0;

    std::lock_guard<std::mutex> guard(mutex);
    ++sprintfs;
    format_ = f;
    formatted_ = text;
    if (text.size() >= message_size)
        misuse.push_back("sprintf wrote " + std::to_string(text.size()) + " characters into the " +
                         std::to_string(message_size) + "-byte message");
    return static_cast<A_long>(length);
}

// A 40-character source leaves 31 characters and a zero at index 31, plus one misuse text; copied_
// keeps the whole source.
A_char* Host_Utils::strcpy(A_char* destination, const A_char* source) {
    const char* s = reinterpret_cast<const char*>(source);
    const std::size_t length = std::strlen(s);
    const std::size_t copied = std::min(length, name_size - 1);
    std::memcpy(destination, s, copied);
    destination[copied] = 0;

    std::lock_guard<std::mutex> guard(mutex);
    ++strcpys;
    copied_ = s;
    if (length >= name_size)
        misuse.push_back("strcpy of " + std::to_string(length) + " characters into a " +
                         std::to_string(name_size) + "-byte name: \"" + copied_ + "\"");
    return destination;
}

std::string Host_Utils::last_format() const {
    std::lock_guard<std::mutex> guard(mutex);
    return format_;
}

std::string Host_Utils::last_sprintf() const {
    std::lock_guard<std::mutex> guard(mutex);
    return formatted_;
}

std::string Host_Utils::last_strcpy() const {
    std::lock_guard<std::mutex> guard(mutex);
    return copied_;
}

std::size_t Host_Utils::sprintf_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return sprintfs;
}

std::size_t Host_Utils::strcpy_count() const {
    std::lock_guard<std::mutex> guard(mutex);
    return strcpys;
}

std::vector<std::string> Host_Utils::problems() const {
    std::lock_guard<std::mutex> guard(mutex);
    return misuse;
}

} // namespace qdh
