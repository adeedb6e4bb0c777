#pragma once

// One walk over a record's fields serves both directions: `field` appends a value to a
// StateWriter or reads it back from a StateReader, in the stream type of the value's own
// type (bool as one byte, arrays such as Vec3 element by element).

#include "game/math.hpp"
#include "script/objtable.hpp"
#include "script/state_stream.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace tlm::game {

template <class T>
inline constexpr bool kStreamType = std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                                    std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
                                    std::is_same_v<T, uint64_t> || std::is_same_v<T, float> ||
                                    std::is_same_v<T, std::string>;

template <class T>
void field(script::StateWriter& w, const T& v) {
    static_assert(kStreamType<T>, "no stream type for this field");
    if constexpr (std::is_same_v<T, bool>) w.u8(v ? 1 : 0);
    else if constexpr (std::is_same_v<T, int32_t>) w.i32(v);
    else if constexpr (std::is_same_v<T, uint32_t>) w.u32(v);
    else if constexpr (std::is_same_v<T, int64_t>) w.i64(v);
    else if constexpr (std::is_same_v<T, uint64_t>) w.u64(v);
    else if constexpr (std::is_same_v<T, float>) w.f32(v);
    else w.str(v);
}

template <class T>
void field(script::StateReader& r, T& v) {
    static_assert(kStreamType<T>, "no stream type for this field");
    if constexpr (std::is_same_v<T, bool>) v = r.u8() != 0;
    else if constexpr (std::is_same_v<T, int32_t>) v = r.i32();
    else if constexpr (std::is_same_v<T, uint32_t>) v = r.u32();
    else if constexpr (std::is_same_v<T, int64_t>) v = r.i64();
    else if constexpr (std::is_same_v<T, uint64_t>) v = r.u64();
    else if constexpr (std::is_same_v<T, float>) v = r.f32();
    else v = r.str();
}

template <class T, size_t N>
void field(script::StateWriter& w, const std::array<T, N>& v) {
    for (const T& x : v) field(w, x);
}

template <class T, size_t N>
void field(script::StateReader& r, std::array<T, N>& v) {
    for (T& x : v) field(r, x);
}

template <class Stream, class... T>
void fields(Stream& s, T&... v) {
    (field(s, v), ...);
}

// A script object as its object-table index (-1 for none).
inline void objectField(script::StateWriter& w, const script::ObjectTable& table, const script::ObjectPtr& o) {
    w.i32(table.indexOf(o));
}

inline void objectField(script::StateReader& r, const script::ObjectTable& table, script::ObjectPtr& o) {
    o = table.object(r.i32());
}

// Zero bytes the record keeps for its fixed size; a reader passes over them.
inline void padding(script::StateWriter& w, size_t n) {
    for (size_t i = 0; i < n; ++i) w.u8(0);
}

inline void padding(script::StateReader& r, size_t n) {
    for (size_t i = 0; i < n; ++i) r.u8();
}

// Whether the stream holds the fields that came with body `version`: a writer writes them all.
inline bool holds(const script::StateWriter&, uint32_t) { return true; }
inline bool holds(const script::StateReader& r, uint32_t version) { return r.version >= version; }

}  // namespace tlm::game
