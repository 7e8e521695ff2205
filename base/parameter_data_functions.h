// Function tables that tell the framework how to handle a custom parameter's
// opaque blocks, and the templates a plug-in instantiates for its record types.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace qd {

// The table of a stored block (value or persisted panel state). The host keeps,
// copies and discards blocks without asking the plug-in, so a block is plain
// bytes of a fixed size.
class Custom_Data_Functions {
public:
    virtual ~Custom_Data_Functions() = default;
    // Byte size of one block; constant for the type.
    virtual std::int64_t size() = 0;
    // Writes the default value into a block whose bytes are undefined.
    virtual void set_default(void* data) = 0;
    virtual void copy(const void* source, void* destination) = 0;
    // The value between two keyframes at t (0 at left, 1 at right).
    virtual void interpolate(const void* left, const void* right, void* out, double t) = 0;
    // True when equal.
    virtual bool compare(const void* a, const void* b) = 0;
    // The text form a project stores.
    virtual std::string to_text(const void* data) = 0;
    // Reads a text made by to_text into a block.
    virtual void from_text(void* data, std::string text) = 0;
};

// The table of the transient panel state: never stored, never interpolated.
class Custom_Temp_Gui_Data_Functions {
public:
    virtual ~Custom_Temp_Gui_Data_Functions() = default;
    virtual std::int64_t size() = 0;
    virtual void set_default(void* data) = 0;
    virtual void copy(const void* source, void* destination) = 0;
    virtual bool compare(const void* a, const void* b) = 0;
};

// The routines a record type T supplies for its table; a plug-in specialises
// this for each of its records:
//   static void set_default(T&);
//   static void interpolate(const T& left, const T& right, T& out, double t); // value records only
//   static bool compare(const T&, const T&);   // true when equal
//   static std::string to_text(const T&);
//   static void from_text(T&, const std::string&);
template <typename T>
struct Custom_Data_Routines;

namespace detail {
// Fails the check of a panel-state table asked to interpolate.
[[noreturn]] void gui_data_interpolated();
} // namespace detail

// Shared part of the two stored-block tables.
template <typename T>
class Custom_Data_Functions_Base : public Custom_Data_Functions {
    static_assert(std::is_trivially_copyable_v<T>,
                  "a stored block is copied and kept by the host as plain bytes");

public:
    std::int64_t size() override { return static_cast<std::int64_t>(sizeof(T)); }
    void set_default(void* data) override {
        // The host's bytes become a T here; the routine then gives it its value.
        Custom_Data_Routines<T>::set_default(*::new (data) T);
    }
    void copy(const void* source, void* destination) override {
        std::memmove(destination, source, sizeof(T));
    }
    bool compare(const void* a, const void* b) override {
        return Custom_Data_Routines<T>::compare(*static_cast<const T*>(a), *static_cast<const T*>(b));
    }
    std::string to_text(const void* data) override {
        return Custom_Data_Routines<T>::to_text(*static_cast<const T*>(data));
    }
    void from_text(void* data, std::string text) override {
        Custom_Data_Routines<T>::from_text(*static_cast<T*>(data), text);
    }
};

// The table of a parameter value of type T.
template <typename T>
class Custom_Data_Functions_Implementation : public Custom_Data_Functions_Base<T> {
public:
    void interpolate(const void* left, const void* right, void* out, double t) override {
        Custom_Data_Routines<T>::interpolate(*static_cast<const T*>(left), *static_cast<const T*>(right),
                                             *static_cast<T*>(out), t);
    }
};

// The table of a persisted panel state of type T: one instance per effect, so
// it is never interpolated.
template <typename T>
class Custom_Gui_Data_Functions_Implementation : public Custom_Data_Functions_Base<T> {
public:
    void interpolate(const void*, const void*, void*, double) override { detail::gui_data_interpolated(); }
};

// The table of a transient panel state of type T, which uses T's own
// initialisation, assignment and equality.
template <typename T>
class Custom_Temp_Gui_Data_Functions_Implementation : public Custom_Temp_Gui_Data_Functions {
    static_assert(std::is_trivially_destructible_v<T>,
                  "the host frees the block without running a destructor");

public:
    std::int64_t size() override { return static_cast<std::int64_t>(sizeof(T)); }
    // The host's block comes uncleared and is copied as plain bytes: zeroed
    // first, its padding too holds nothing left over from earlier memory.
    void set_default(void* data) override {
        std::memset(data, 0, sizeof(T));
        ::new (data) T;
    }
    void copy(const void* source, void* destination) override {
        *static_cast<T*>(destination) = *static_cast<const T*>(source);
    }
    bool compare(const void* a, const void* b) override {
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    }
};

} // namespace qd
