// Kelvaro's runs of pixels in arrays, Isa::W lanes at a time: the curve and
// chain tables read at positions and at whole positions, the stored pixels
// taken apart into their components by stored place and put back together
// (mixed with master, held to the format's range), the 16-bit rows of table
// lookups alone, and the copy of computed output into the output row.
// Included once per instruction set by kernels/isa/copies.h (through
// Kelvaro/kelvaro_colour_engine.h); each lane computes, operation for
// operation, what the one-pixel code computes, so every set gives the same
// bits.
//
// Each run takes a multiple of four lanes (the narrowest vectors): a copy
// runs its whole vectors and leaves the lanes after them to `narrower`; the
// callers take the last lanes of a run that is not a multiple of four. The
// runs stay out of line, so that a wider copy calls the narrower copy's run
// for those lanes rather than compiling it again inside its own.
//
// No include guard: meant to be included more than once.

using V = Isa::V;
using VI = Isa::VI;
using VU = Isa::VU;
inline constexpr int W = Isa::W;

// Each run notes its copy's set in the record of the sets that ran
// (kernels/isa/dispatch.h), so that the record also shows a copy reached
// other than through the dispatch.
QD_SIMD_INLINE void note_copy() { qd::simd::note_ran(Isa::set); }

QD_SIMD_INLINE VI whole_lanes(const float* whole) { return __builtin_convertvector(Isa::load(whole), VI); }
QD_SIMD_INLINE VI whole_lanes(const std::int32_t* whole) {
    VI v;
    std::memcpy(&v, whole, sizeof v);
    return v;
}
QD_SIMD_INLINE VI int_lanes(std::int64_t x) { return VI{} + static_cast<std::int32_t>(x); }
// The four runs of components by stored place, each `from` on.
template <class P>
struct Places {
    P* at[4];
};
template <class P>
QD_SIMD_INLINE Places<P> places_from(P* const* run, std::int64_t from) {
    return {{run[0] + from, run[1] + from, run[2] + from, run[3] + from}};
}

// ---- table reads

// table_lookup (the table read between entries) of n positions in a table
// of `entries` entries.
template <std::int64_t N>
inline std::int64_t lookup_vectors(const float* table, const float* positions, float* values, std::int64_t n,
                                   std::int64_t entries) {
    const qd::simd::Table_Neighbours<Isa, N> read(table);
    const V top = Isa::splat(static_cast<float>(entries - 1));
    const VI last = int_lanes(entries - 1);
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        const V p = lanes::limit(Isa::load(positions + i), Isa::zero(), top);
        const VI low = __builtin_convertvector(p, VI);
        V a, b;
        read(low, last, a, b);
        const V frac = p - __builtin_convertvector(low, V);
        Isa::store(values + i, a + (b - a) * frac);
    }
    return i;
}
[[gnu::noinline]]
inline void lookup_run(const float* table, const float* positions, float* values, std::int64_t n,
                       std::int64_t entries) {
    note_copy();
    std::int64_t done;
    if constexpr (qd::simd::table_in_registers<Isa, 256>)
        done = entries == 256 ? lookup_vectors<256>(table, positions, values, n, entries)
                              : lookup_vectors<0>(table, positions, values, n, entries);
    else
        done = lookup_vectors<0>(table, positions, values, n, entries);
    if (done < n) narrower::lookup_run(table, positions + done, values + done, n - done, entries);
}

// The entries at n whole positions (floats or integers) of a table of
// `entries` entries.
template <std::int64_t N, class Index>
inline std::int64_t entries_vectors(const float* table, const Index* whole, float* values, std::int64_t n) {
    const qd::simd::Table_Reader<Isa, N> read(table);
    std::int64_t i = 0;
    for (; i + W <= n; i += W) Isa::store(values + i, read(whole_lanes(whole + i)));
    return i;
}
template <class Index>
[[gnu::noinline]]
inline void entries_run(const float* table, const Index* whole, float* values, std::int64_t n,
                        std::int64_t entries) {
    note_copy();
    std::int64_t done;
    if constexpr (qd::simd::table_in_registers<Isa, 256>)
        done = entries == 256 ? entries_vectors<256>(table, whole, values, n)
                              : entries_vectors<0>(table, whole, values, n);
    else
        done = entries_vectors<0>(table, whole, values, n);
    if (done < n) narrower::entries_run(table, whole + done, values + done, n - done, entries);
}

// ---- integer pixels

// The four components of W pixels of T (8 or 16 bits) by stored place.
QD_SIMD_INLINE void components(const unsigned char* pixels, VI (&c)[4]) {
    VU v;
    std::memcpy(&v, pixels, sizeof v);
    c[0] = (VI)(v & 0xffu);
    c[1] = (VI)(v >> 8 & 0xffu);
    c[2] = (VI)(v >> 16 & 0xffu);
    c[3] = (VI)(v >> 24);
}
QD_SIMD_INLINE void components(const std::uint16_t* pixels, VI (&c)[4]) {
    qd::simd::Word_Pixels<Isa>::split(pixels, c);
}

// The components of n pixels as floats by stored place (`stored`), and,
// where `chains` is set, the entry of each component's chain at it
// (`values`).
template <class T>
[[gnu::noinline]]
inline void load_run(const T* pixels, std::int64_t n, float* const* stored, const float* const* chains,
                     float* const* values) {
    note_copy();
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        VI c[4];
        components(pixels + 4 * i, c);
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) {
            Isa::store(stored[k] + i, __builtin_convertvector(c[k], V));
            if (chains != nullptr) Isa::store(values[k] + i, qd::simd::Table_Reader<Isa, 0>(chains[k])(c[k]));
        }
    }
    if (i < n) narrower::load_run(pixels + 4 * i, n - i, places_from(stored, i).at, chains, places_from(values, i).at);
}

// n pixels from their results by stored place (`values`), mixed with the
// stored components by master and held to whole numbers in 0 .. max, at
// `pixels`; for 16-bit pixels with streaming stores where `stream` is set
// (`pixels` then on a vector's boundary).
template <class T>
[[gnu::noinline]]
inline void store_run(const float* const* values, const float* const* stored, float master, float max,
                      T* pixels, std::int64_t n, bool stream) {
    note_copy();
    const V zero = Isa::zero();
    const V top = Isa::splat(max);
    const V half = Isa::splat(0.5f);
    const V share = Isa::splat(master);
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        VI c[4];
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) {
            V v = Isa::load(values[k] + i);
            if (master != 1.0f) {
                const V source = Isa::load(stored[k] + i);
                v = source + share * (v - source);
            }
            v = lanes::limit(lanes::limit(v, zero, top) + half, zero, top);
            c[k] = __builtin_convertvector(v, VI);
        }
        if constexpr (sizeof(T) == 1) {
            const VI packed = (c[0] | c[1] << 8) | (c[2] << 16 | c[3] << 24);
            std::memcpy(pixels + 4 * i, &packed, sizeof packed);
        } else {
            const VI first = c[0] | c[1] << 16;
            const VI second = c[2] | c[3] << 16;
            if (stream)
                qd::simd::Word_Pixels<Isa>::stream(first, second, pixels + 4 * i);
            else
                qd::simd::Word_Pixels<Isa>::join(first, second, pixels + 4 * i);
        }
    }
    if (i < n)
        narrower::store_run(places_from(values, i).at, places_from(stored, i).at, master, max, pixels + 4 * i, n - i,
                            stream);
}

// n pixels as store_run stores them: 16-bit ones straight into
// `destination` where it takes the stores (it is not streamed, or streamed
// from a vector's boundary on), the others into `results`. Returns whether
// they went to `destination`.
template <class T>
inline bool store_run_into(const float* const* values, const float* const* stored, float master, float max,
                           T* results, T* destination, std::int64_t n, bool stream) {
    if constexpr (sizeof(T) == 2) {
        if (!stream || reinterpret_cast<std::uintptr_t>(destination) % sizeof(V) == 0) {
            store_run(values, stored, master, max, destination, n, stream);
            return true;
        }
    }
    store_run(values, stored, master, max, results, n, false);
    return false;
}

// n 16-bit pixels each component through its word table (read as the
// double word at the entry, of which the low word is the entry: every table
// is followed by at least one more word), those at the places set in
// `plain` held to 0 .. top instead; with streaming stores where `stream` is
// set (`destination` then on a vector's boundary).
[[gnu::noinline]]
inline void table_pixels(const std::uint16_t* source, std::uint16_t* destination, std::int64_t n,
                         const std::uint16_t* const* tables, unsigned plain, std::uint32_t top, bool stream) {
    note_copy();
    const VI limit = int_lanes(top);
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        VI c[4];
        qd::simd::Word_Pixels<Isa>::split(source + 4 * i, c);
        VI o[4];
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k)
            o[k] = (plain >> k & 1) != 0 ? (c[k] < limit ? c[k] : limit)
                                         : qd::simd::Word_Table_Reader<Isa>(tables[k])(c[k]);
        const VI first = (o[0] & 0xffff) | o[1] << 16;
        const VI second = (o[2] & 0xffff) | o[3] << 16;
        if (stream)
            qd::simd::Word_Pixels<Isa>::stream(first, second, destination + 4 * i);
        else
            qd::simd::Word_Pixels<Isa>::join(first, second, destination + 4 * i);
    }
    if (i < n) narrower::table_pixels(source + 4 * i, destination + 4 * i, n - i, tables, plain, top, stream);
}

// A row of n 16-bit pixels through their word tables: from the first
// vector boundary of `destination` on where the row is streamed, in whole
// groups of four; the pixels before and after go to `lanes(from, count)`.
template <class Lanes>
inline void table_row(const std::uint16_t* source, std::uint16_t* destination, std::int64_t n,
                      const std::uint16_t* const* tables, unsigned plain, std::uint32_t top, bool stream,
                      const Lanes& lanes) {
    std::int64_t head = 0;
    if (stream)
        while (head < n && reinterpret_cast<std::uintptr_t>(destination + 4 * head) % sizeof(V) != 0) ++head;
    lanes(std::int64_t{0}, head);
    const std::int64_t groups = (n - head) / 4 * 4;
    table_pixels(source + 4 * head, destination + 4 * head, groups, tables, plain, top, stream);
    lanes(head + groups, n - head - groups);
}

// ---- float pixels

// The components of n float pixels by stored place.
[[gnu::noinline]]
inline void split_float_run(const float* pixels, std::int64_t n, float* const* places) {
    note_copy();
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        V c[4];
        qd::simd::Component_Pixels<Isa>::split(pixels + 4 * i, c);
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) Isa::store(places[k] + i, c[k]);
    }
    if (i < n) narrower::split_float_run(pixels + 4 * i, n - i, places_from(places, i).at);
}

// n float pixels from their results by stored place, mixed with the stored
// components by master (the change held finite, the mix to 0 .. 1).
[[gnu::noinline]]
inline void join_float_run(const float* const* values, const float* const* sources, float master,
                           std::int64_t n, float* pixels) {
    note_copy();
    const V zero = Isa::zero(), one = Isa::splat(1.0f);
    const V m = Isa::splat(master);
    std::int64_t i = 0;
    for (; i + W <= n; i += W) {
        V v[4];
        QD_SIMD_UNROLL
        for (int k = 0; k < 4; ++k) {
            v[k] = Isa::load(values[k] + i);
            if (master != 1.0f) {
                const V source = Isa::load(sources[k] + i);
                v[k] = lanes::limit(source + m * lanes::finite(v[k] - source), zero, one);
            }
        }
        qd::simd::Component_Pixels<Isa>::join(v, pixels + 4 * i);
    }
    if (i < n)
        narrower::join_float_run(places_from(values, i).at, places_from(sources, i).at, master, n - i,
                                 pixels + 4 * i);
}

// ---- the output row

// Copies a computed run of output bytes into the output row, with
// streaming stores for its middle where `stream` is set.
inline void write_output(void* destination, const void* source, std::int64_t bytes, bool stream) {
    note_copy();
    if (stream)
        qd::simd::Streams<Isa>::copy(destination, source, bytes);
    else
        std::memcpy(destination, source, static_cast<std::size_t>(bytes));
}
