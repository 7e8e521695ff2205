// Ostrova's per-pixel kernel: the eight curves applied to every pixel (alpha,
// blue, green, red, hue, saturation, brightness, in this order), the weighted
// colour and weight of the post blur, the master mix and the four views.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_evaluator.h"
#include "kernels/cpu_kernel_launch_helper.h"
#include "kernels/byte_lookup.h"
#include "kernels/kernel.h"
#include "kernels/layer.h"
#include "kernels/pixel.h"
#include "kernels/isa/isa.h"
#include "kernels/simd_math.h"
#include "util/assert.h"
#include "util/finite_float.h"
#include "util/memory.h"

namespace qd {

// Where the current curve's active point lies among its neighbours, for the
// "node range" view.
struct Ostrova_Node_Range {
    float left = -1e11f;
    float point = 0.0f;
    float right = 1e11f;
    bool has_left = true;
    bool has_right = true;
};

// The views of "show".
enum Ostrova_Show : std::int32_t {
    Ostrova_Show_Normal = 0,
    Ostrova_Show_Node_Range = 1,
    Ostrova_Show_Matte = 2,
    Ostrova_Show_Colored_Matte = 3,
};

// Everything of the kernel's record but the layers.
struct Ostrova_Settings {
    const Control_Point* const* control_points = nullptr; // per curve; the float instances read them
    const std::int32_t* counts = nullptr;                 // per curve; below 1: off
    std::int32_t table_index[8]{};  // the curve whose table, nodes and source curve k uses
    bool needed[8]{};               // control values to compute (brightness, saturation, hue)
    const std::int32_t* source_channel = nullptr; // per curve: the control value 0..6 indexing it
    std::int32_t change_by[8]{};    // 0 multiplication, other values addition
    float change_factor[8]{};
    const float* const* tables = nullptr; // per curve, table_entries values; integer instances
    const Curve_Evaluator* evaluators = nullptr; // per curve, set by execute; float instances
    float pre_blur = 0.0f;                // not read here
    float post_blur = 0.0f;               // 0: no post-blur outputs
    float master = 1.0f;
    std::int32_t base_channel = 0; // channel_value selector of the current curve's base
    std::int32_t current_curve = 0; // not read here
    std::int32_t show = Ostrova_Show_Normal;
    Ostrova_Node_Range node_range;
    // The layers' pixels hold blue, green, red, alpha in memory, the reverse
    // of the layer type's order (argb): one compiled kernel serves both host
    // orders, turning each pixel round as it is read and written.
    bool reversed = false;
};

namespace ostrova {

// The pixels of the normal view four at a time, on every processor.
namespace lanes4 {
using V = simd::F4;
using VI = simd::I4;
inline constexpr int W = 4;
QD_SIMD_INLINE V root(const V& v) {
#if defined(__SSE2__)
    return _mm_sqrt_ps(v);
#else
    return V{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}
QD_SIMD_INLINE void sine_cosine(const V& x, V& sine, V& cosine) { simd::sincos4(x, sine, cosine); }
QD_SIMD_INLINE V arc_cosine(const V& x) {
    V out;
    simd::acos4(x, out);
    return out;
}
QD_SIMD_INLINE bool any_lane(const VI& m) { return m[0] || m[1] || m[2] || m[3]; }
QD_SIMD_INLINE V join(const simd::F4* parts) { return parts[0]; }
QD_SIMD_INLINE simd::F4 part(const V& v, int) { return v; }
QD_SIMD_INLINE V splat(float x) { return simd::splat(x); }
QD_SIMD_INLINE V at_least(const V& v, const V& low) { return simd::at_least(v, low); }
QD_SIMD_INLINE V at_most(const V& v, const V& high) { return simd::at_most(v, high); }
template <std::int64_t N>
struct Table_Reader {
    explicit Table_Reader(const float* t) : table(t) {}
    QD_SIMD_INLINE V operator()(const VI& i) const { return V{table[i[0]], table[i[1]], table[i[2]], table[i[3]]}; }
    const float* table;
};
#include "Ostrova/ostrova_lanes.h"
} // namespace lanes4

#if QD_SIMD_X86
// Eight at a time with AVX2: only to run once simd::use_avx2() said yes.
QD_SIMD_AVX2_BEGIN
namespace lanes8 {
using V = simd::F8;
using VI = simd::Width<8>::I;
inline constexpr int W = 8;
QD_SIMD_INLINE V root(const V& v) { return _mm256_sqrt_ps(v); }
QD_SIMD_INLINE void sine_cosine(const V& x, V& sine, V& cosine) { simd::math::sincos8(x, sine, cosine); }
// simd::acos_one's operations, as simd::math::acos_run_avx2 does them.
QD_SIMD_INLINE V arc_cosine(const V& x) {
    const VI inside = (x >= -1.0f) & (x <= 1.0f) & (simd::use_library() ? 0 : -1);
    const V a = x < 0.0f ? -x : x;
    const V root = _mm256_sqrt_ps(_mm256_max_ps((1.0f - a) * 0.5f, _mm256_setzero_ps()));
    V out;
    simd::math::arc_cosine_float(x, root, out);
    if (_mm256_movemask_ps(_mm256_castsi256_ps((__m256i)inside)) != 0xff) simd::math::acos_rest(x, inside, out);
    return out;
}
QD_SIMD_INLINE bool any_lane(const VI& m) { return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m)) != 0; }
// In registers: halves stored and read back whole could not be forwarded.
QD_SIMD_INLINE V join(const simd::F4* parts) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(parts[0]), parts[1], 1);
}
QD_SIMD_INLINE simd::F4 part(const V& v, int g) {
    return g == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
}
QD_SIMD_INLINE V splat(float x) { return _mm256_set1_ps(x); }
QD_SIMD_INLINE V at_least(const V& v, const V& low) { return _mm256_max_ps(v, low); }
QD_SIMD_INLINE V at_most(const V& v, const V& high) { return _mm256_min_ps(v, high); }
template <std::int64_t N>
struct Table_Reader {
    explicit Table_Reader(const float* t) : table(t) {}
    QD_SIMD_INLINE V operator()(const VI& i) const { return _mm256_i32gather_ps(table, (__m256i)i, 4); }
    const float* table;
};
#include "Ostrova/ostrova_lanes.h"
} // namespace lanes8
QD_SIMD_AVX2_END

// Sixteen at a time with AVX-512: only to run once simd::use_avx512() said
// yes. The bounds and the square root are the masked forms with every lane
// set: GCC 12 takes the plain ones' undefined start for an uninitialised
// read.
QD_SIMD_TARGET_BEGIN("avx2,avx512f")
namespace lanes16 {
using V = float __attribute__((vector_size(64)));
using VI = std::int32_t __attribute__((vector_size(64)));
using VU = std::uint32_t __attribute__((vector_size(64)));
inline constexpr int W = 16;
QD_SIMD_INLINE bool every_lane(const VI& m) { return _mm512_test_epi32_mask((__m512i)m, (__m512i)m) == 0xffff; }
QD_SIMD_INLINE bool any_lane(const VI& m) { return _mm512_test_epi32_mask((__m512i)m, (__m512i)m) != 0; }
QD_SIMD_INLINE V root(const V& v) { return _mm512_mask_sqrt_ps(_mm512_setzero_ps(), 0xffff, v); }
QD_SIMD_INLINE void sine_cosine(const V& x, V& sine, V& cosine) {
    const VI fast = (x >= -simd::math::fast_sine_limit) & (x <= simd::math::fast_sine_limit) &
                    (simd::use_library() ? 0 : -1);
    simd::math::sine_cosine_float<V, VI>(x, sine, cosine);
    if (!every_lane(fast)) simd::math::sincos_rest(x, fast, sine, cosine);
}
// simd::acos_one's operations, as simd::math::acos_run_avx512 does them.
QD_SIMD_INLINE V arc_cosine(const V& x) {
    const VI inside = (x >= -1.0f) & (x <= 1.0f) & (simd::use_library() ? 0 : -1);
    const V a = x < 0.0f ? -x : x;
    const V gap = (1.0f - a) * 0.5f;
    const V held = gap > 0.0f ? gap : V{};
    const V root = _mm512_mask_sqrt_ps(_mm512_setzero_ps(), 0xffff, held);
    V out;
    simd::math::arc_cosine_float(x, root, out);
    if (!every_lane(inside)) simd::math::acos_rest(x, inside, out);
    return out;
}
QD_SIMD_INLINE V splat(float x) { return _mm512_set1_ps(x); }
QD_SIMD_INLINE V at_least(const V& v, const V& low) { return _mm512_mask_max_ps(v, 0xffff, v, low); }
QD_SIMD_INLINE V at_most(const V& v, const V& high) { return _mm512_mask_min_ps(v, 0xffff, v, high); }
// A table of 256 entries (the 8-bit curves) is read by permutes from
// sixteen registers: eight two-register permutes and seven blends answer
// sixteen lanes far sooner than a gather does. Larger tables are gathered.
template <std::int64_t N>
struct Table_Reader {
    explicit Table_Reader(const float* t) : table(t) {}
    QD_SIMD_INLINE V operator()(const VI& i) const {
        return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xffff, (__m512i)i, table, 4);
    }
    const float* table;
};
template <>
struct Table_Reader<256> {
    explicit Table_Reader(const float* t) {
        for (int k = 0; k < 16; ++k) part[k] = _mm512_loadu_ps(t + 16 * k);
    }
    QD_SIMD_INLINE V operator()(const VI& index) const {
        const __m512i i = (__m512i)index;
        const __mmask16 bit5 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(32));
        const __mmask16 bit6 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(64));
        const __mmask16 bit7 = _mm512_test_epi32_mask(i, _mm512_set1_epi32(128));
        auto in_32 = [&](int k) __attribute__((always_inline)) {
            return _mm512_permutex2var_ps(part[2 * k], i, part[2 * k + 1]);
        };
        const __m512 q0 = _mm512_mask_blend_ps(bit5, in_32(0), in_32(1));
        const __m512 q1 = _mm512_mask_blend_ps(bit5, in_32(2), in_32(3));
        const __m512 q2 = _mm512_mask_blend_ps(bit5, in_32(4), in_32(5));
        const __m512 q3 = _mm512_mask_blend_ps(bit5, in_32(6), in_32(7));
        return _mm512_mask_blend_ps(bit7, _mm512_mask_blend_ps(bit6, q0, q1), _mm512_mask_blend_ps(bit6, q2, q3));
    }
    __m512 part[16];
};
// Sixteen pixels are one vector of 8-bit components, two of 16-bit and
// four of float ones; each component is taken out of them directly. The
// layers' order only changes the shift counts and permute indices, which
// stay the same over a row: both orders cost the same.
#define QD_OSTROVA_OWN_PIXELS
// The bit offset of argb component c in a 32-bit word (8-bit pixels) or in
// a pair of components (16-bit: per = 16, c of 0 or 1).
// (The vectors' own shifts: GCC 12 takes the intrinsics' undefined start
// for an uninitialised read.)
QD_SIMD_INLINE VU component_shift(int c, int per, bool reversed) {
    return VU{} + static_cast<std::uint32_t>(per * (reversed ? 3 - c : c) % 32);
}
template <class E, class T>
QD_SIMD_INLINE void load_pixels(const T* from, V (&px)[4], bool reversed) {
    if constexpr (std::is_same_v<T, unsigned char>) {
        VU p;
        std::memcpy(&p, from, sizeof p);
        for (int c = 0; c < 4; ++c)
            px[c] = __builtin_convertvector((VI)((p >> component_shift(c, 8, reversed)) & 0xffu), V);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        const __m512i z0 = _mm512_loadu_si512(from), z1 = _mm512_loadu_si512(from + 32);
        // Each pixel is two 32-bit words: components 0 and 1 in memory,
        // then 2 and 3; `first` holds the pair of argb components 0 and 1.
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const VU first = (VU)_mm512_permutex2var_epi32(z0, reversed ? odds : evens, z1);
        const VU second = (VU)_mm512_permutex2var_epi32(z0, reversed ? evens : odds, z1);
        for (int c = 0; c < 2; ++c) {
            const VU shift = component_shift(c, 16, reversed);
            px[c] = __builtin_convertvector((VI)((first >> shift) & 0xffffu), V);
            px[c + 2] = __builtin_convertvector((VI)((second >> shift) & 0xffffu), V);
        }
    } else {
        static_assert(std::is_same_v<T, float>);
        // Components 0 and 1 of a pixel in memory as one double, 2 and 3 as
        // another; `pairs` takes argb components 0 and 1, `other` 2 and 3.
        __m512d z[4];
        for (int q = 0; q < 4; ++q) z[q] = _mm512_castps_pd(_mm512_loadu_ps(from + 16 * q));
        const __m512i firsts = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
        const __m512i seconds = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
        const __m512i pairs = reversed ? seconds : firsts, other = reversed ? firsts : seconds;
        const __m512 p_low = _mm512_castpd_ps(_mm512_permutex2var_pd(z[0], pairs, z[1]));
        const __m512 p_high = _mm512_castpd_ps(_mm512_permutex2var_pd(z[2], pairs, z[3]));
        const __m512 q_low = _mm512_castpd_ps(_mm512_permutex2var_pd(z[0], other, z[1]));
        const __m512 q_high = _mm512_castpd_ps(_mm512_permutex2var_pd(z[2], other, z[3]));
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        const __m512i one = reversed ? odds : evens, two = reversed ? evens : odds;
        px[0] = _mm512_permutex2var_ps(p_low, one, p_high);
        px[1] = _mm512_permutex2var_ps(p_low, two, p_high);
        px[2] = _mm512_permutex2var_ps(q_low, one, q_high);
        px[3] = _mm512_permutex2var_ps(q_low, two, q_high);
    }
}
template <class E, class T>
QD_SIMD_INLINE void store_pixels(T* to, const V (&px)[4], bool reversed) {
    if constexpr (std::is_same_v<T, unsigned char>) {
        VU p{};
        for (int c = 0; c < 4; ++c) p |= (VU)__builtin_convertvector(px[c], VI) << component_shift(c, 8, reversed);
        std::memcpy(to, &p, sizeof p);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        // `first` holds argb components 0 and 1 of each pixel, the pair
        // that is stored second when reversed: the permutes then take
        // their sources the other way round (index bit 4).
        auto pair = [&](int c) __attribute__((always_inline)) {
            return (__m512i)((VU)__builtin_convertvector(px[c], VI) << component_shift(0, 16, reversed) |
                             (VU)__builtin_convertvector(px[c + 1], VI) << component_shift(1, 16, reversed));
        };
        const __m512i first = pair(0), second = pair(2);
        const __m512i swap = _mm512_set1_epi32(reversed ? 16 : 0);
        const __m512i low = _mm512_xor_si512(
            _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), swap);
        const __m512i high = _mm512_xor_si512(
            _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), swap);
        _mm512_storeu_si512(to, _mm512_permutex2var_epi32(first, low, second));
        _mm512_storeu_si512(to + 32, _mm512_permutex2var_epi32(first, high, second));
    } else {
        static_assert(std::is_same_v<T, float>);
        // Argb components 0 and 1 interleaved (p) and 2 and 3 (q): with the
        // reverse order each interleave takes its two sources the other way
        // round (index bit 4), and q's pairs come first in memory (bit 3).
        const __m512i swap_components = _mm512_set1_epi32(reversed ? 16 : 0);
        const __m512i low = _mm512_xor_si512(
            _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), swap_components);
        const __m512i high = _mm512_xor_si512(
            _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), swap_components);
        const __m512d p_low = _mm512_castps_pd(_mm512_permutex2var_ps(px[0], low, px[1]));
        const __m512d p_high = _mm512_castps_pd(_mm512_permutex2var_ps(px[0], high, px[1]));
        const __m512d q_low = _mm512_castps_pd(_mm512_permutex2var_ps(px[2], low, px[3]));
        const __m512d q_high = _mm512_castps_pd(_mm512_permutex2var_ps(px[2], high, px[3]));
        const __m512i swap_pairs = _mm512_set1_epi64(reversed ? 8 : 0);
        const __m512i first = _mm512_xor_si512(_mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), swap_pairs);
        const __m512i second = _mm512_xor_si512(_mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), swap_pairs);
        _mm512_storeu_pd(to, _mm512_permutex2var_pd(p_low, first, q_low));
        _mm512_storeu_pd(to + 16, _mm512_permutex2var_pd(p_low, second, q_low));
        _mm512_storeu_pd(to + 32, _mm512_permutex2var_pd(p_high, first, q_high));
        _mm512_storeu_pd(to + 48, _mm512_permutex2var_pd(p_high, second, q_high));
    }
}
template <class T>
QD_SIMD_INLINE void store_weights(T* to, const V& weight, const VI& stored) {
    if constexpr (std::is_same_v<T, float>)
        std::memcpy(to, &weight, sizeof weight);
    else if constexpr (std::is_same_v<T, unsigned short>)
        _mm512_mask_cvtepi32_storeu_epi16(to, 0xffff, (__m512i)stored);
    else
        _mm512_mask_cvtepi32_storeu_epi8(to, 0xffff, (__m512i)stored);
}
#include "Ostrova/ostrova_lanes.h"
#undef QD_OSTROVA_OWN_PIXELS
} // namespace lanes16
QD_SIMD_TARGET_END
#endif

// The kernel's work for one component type; its layers are read as argb
// and `reversed` says whether they hold bgra.
template <class T>
class Engine {
public:
    using Core = Pixel_Argb_Of<T>;
    using L = Layer<Core>;
    using Traits = Pixel_Traits<Core>;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = std::is_same_v<T, float>;
    static constexpr float max = Traits::max_value;
    // Entries of a curve table of the integer instances: one per value i / max
    // of a component (a 16-bit component may hold up to 65535).
    static constexpr std::int64_t table_entries = std::is_same_v<T, unsigned char> ? 256 : 65536;

    struct ParametersIn : Ostrova_Settings {
        L input;
        L output; // its height is the number of rows
        L base_layer; // the control image; without data each pixel is its own
        L blur_colour;
        Plane blur_mask;
    };

    static void execute_frame(Render_Context rc, const ParametersIn& in) {
        check(in);
        if constexpr (!is_float) {
            if (Setup(in).per_component) {
                // Every component's result depends on that component alone:
                // the per-pixel code runs once for each value a component
                // can hold, and the rows only look the results up.
                const std::int64_t values = table_entries;
                auto block = rc.allocate(memory_size_multiply(4 * values, sizeof(T)));
                T* lut = static_cast<T*>(block->cpu_data());
                fill_component_tables(rc, in, lut);
                block->upload();
                const T* device = static_cast<const T*>(block->device_data());
                cpu_kernel_launch(in.output.height, &cpu_row_per_component<T>, rc, in, device);
                return;
            }
        }
        if constexpr (is_float) {
            // Each curve prepared once for the whole frame.
            std::vector<Curve_Evaluator> evaluators(8);
            for (int t = 0; t < 8; ++t)
                if (in.counts[t] >= 1) evaluators[t] = Curve_Evaluator(in.control_points[t], in.counts[t], 0.0f);
            ParametersIn prepared = in;
            prepared.evaluators = evaluators.data();
            cpu_kernel_launch(in.output.height, &cpu_row, rc, prepared);
            return;
        }
        cpu_kernel_launch(in.output.height, &cpu_row, rc, in);
    }

    // A template, so that the float instance, which never reads tables,
    // leaves it out when the class is compiled whole.
    template <class Entry>
    static void cpu_row_per_component(const Iteration& iteration, Render_Context rc, const ParametersIn& in,
                                      const Entry* lut) {
        constexpr std::int64_t values = table_entries;
        const T* from = &in.input.row(iteration.index)[0][0];
        T* to = &in.output.row(iteration.index)[0][0];
        const T* c0 = lut;
        const T* c1 = lut + values;
        const T* c2 = lut + 2 * values;
        const T* c3 = lut + 3 * values;
        std::int64_t x = 0;
        if constexpr (sizeof(T) == 1) {
            const unsigned char* tables[4] = {c0, c1, c2, c3};
            x = simd::lookup_bytes(from, to, in.input.width * 4, tables) / 4;
            from += x * 4;
            to += x * 4;
        }
        for (; x < in.input.width; ++x, from += 4, to += 4) {
            to[0] = c0[from[0]];
            to[1] = c1[from[1]];
            to[2] = c2[from[2]];
            to[3] = c3[from[3]];
        }
        rc.abort_check();
    }

    static void cpu_row(const Iteration& iteration, Render_Context rc, const ParametersIn& in) {
        const Setup setup(in);
        const std::int64_t row = iteration.index;
        const Core* source = in.input.row(row);
        Core* out = in.output.row(row);
        const std::int64_t width = in.input.width;
        if (setup.unchanged) {
            // Nothing changes a pixel: the packing's clamp is all that is left.
            copy_row(source, out, width);
        } else if (setup.simple || setup.show == Ostrova_Show_Normal) {
            // The curves' values a run of pixels at a time, each curve over
            // the whole run, then the pixels' steps over it.
            Run_Values values;
            const std::int64_t whole = width / 4 * 4;
            four_pixel_groups(setup, in, row, whole, values);
            pixels(setup, in, whole, width, row);
        } else {
            pixels(setup, in, 0, width, row);
        }
        rc.abort_check();
    }

    // The output pixel (x, row); with the post blur on, also writes the two
    // post-blur pixels there.
    static Core cpu_pixel(std::int64_t x, std::int64_t row, const ParametersIn& in) {
        return pixel<false>(Setup(in), in, x, row);
    }

    // What the kernel reads of the record: sizes, indices and blocks.
    static void check(const ParametersIn& in) {
        QD_ASSERT(in.output.width == in.input.width && in.output.height == in.input.height);
        QD_ASSERT(in.counts != nullptr && in.source_channel != nullptr);
        for (int k = 0; k < 8; ++k) {
            const std::int32_t t = in.table_index[k];
            QD_ASSERT(t >= 0 && t < 8);
            if (in.counts[t] < 1) continue;
            QD_ASSERT(in.source_channel[t] >= 0 && in.source_channel[t] <= 6);
            if constexpr (is_float) QD_ASSERT(in.control_points != nullptr && in.control_points[t] != nullptr);
            else QD_ASSERT(in.tables != nullptr && in.tables[t] != nullptr);
        }
        if (post_blur_on(in)) {
            QD_ASSERT(in.blur_colour.data != nullptr && in.blur_colour.width >= in.output.width &&
                      in.blur_colour.height >= in.output.height);
            QD_ASSERT(in.blur_mask.data != nullptr && in.blur_mask.width >= in.output.width &&
                      in.blur_mask.height >= in.output.height);
        }
    }

    static bool post_blur_on(const ParametersIn& in) {
        return in.post_blur != 0.0f && in.counts[in.table_index[7]] >= 1;
    }

    // The rest is the rows' own, public for the lanes' code
    // (Ostrova/ostrova_lanes.h).

    // One curve as this render's pixels use it.
    struct Curve_Use {
        bool active = false;
        bool add = false;
        bool whole = false; // the integer instances' components: whole table positions
        std::int32_t source = 0;
        float factor = 0.0f;
        const float* table = nullptr;
        const Control_Point* nodes = nullptr;
        std::int64_t count = 0;
        const Curve_Evaluator* evaluator = nullptr; // floats, when execute prepared one
    };

    // The record digested once per row: which curves are on and where their
    // values come from.
    struct Setup {
        explicit Setup(const ParametersIn& in) {
            for (int k = 0; k < 8; ++k) {
                const std::int32_t t = in.table_index[k];
                Curve_Use& c = curves[k];
                c.active = in.counts[t] >= 1;
                if (!c.active) continue;
                c.add = in.change_by[k] != 0;
                c.source = in.source_channel[t];
                c.factor = in.change_factor[k];
                c.count = in.counts[t];
                if constexpr (is_float) {
                    c.nodes = in.control_points[t];
                    if (in.evaluators != nullptr) c.evaluator = in.evaluators + t;
                } else {
                    c.table = in.tables[t];
                }
                c.whole = !is_float && c.source >= 3;
            }
            post_blur = post_blur_on(in);
            show = in.show;
            matte = show == Ostrova_Show_Matte || show == Ostrova_Show_Colored_Matte;
            mix = in.master != 1.0f;
            master = in.master;
            control_image = in.base_layer.data != nullptr;
            for (int c = 0; c < 3; ++c) needed[c] = in.needed[c];
            bool any = post_blur;
            for (int k = 0; k < 7; ++k) any = any || curves[k].active;
            simple = show == Ostrova_Show_Normal && !post_blur && !control_image;
            unchanged = simple && !any && !mix;
            // Only red, green, blue and alpha curves, each based on its own
            // component: a component's result is a function of itself.
            per_component = simple && !unchanged && !curves[0].active && !curves[1].active && !curves[2].active;
            for (int k = 3; k < 7; ++k) per_component = per_component && (!curves[k].active || curves[k].source == k);
        }
        Curve_Use curves[8];
        bool simple;    // the normal view without control image and post blur
        bool unchanged; // and no curve on, master 1: every pixel stays
        bool per_component;
        bool post_blur;
        std::int32_t show;
        bool matte;
        bool mix;
        float master;
        bool control_image;
        bool needed[3];
    };

    // A curve's value at a control value: the table read at that position,
    // between two entries linearly (a whole position reads its entry), or for
    // floats the curve itself. An integer instance's position is a stored
    // component, the mean of three, or a control value limit() held to
    // 0 .. max (a NaN landing on 0): never negative and never NaN.
    [[gnu::always_inline]] static inline float curve_at(const Curve_Use& c, float position) {
        if constexpr (is_float) {
            return c.evaluator != nullptr ? (*c.evaluator)(position)
                                          : evaluate_curve_precise(c.nodes, c.count, position, 0.0f);
        } else {
            constexpr float top = static_cast<float>(table_entries - 1);
            if (position > top) position = top;
            const auto i = static_cast<std::int32_t>(position);
            const float fraction = position - static_cast<float>(i);
            if (fraction == 0.0f) return c.table[i];
            const float low = c.table[i];
            return low + (c.table[i + 1] - low) * fraction;
        }
    }

    // channel_value(2, r, g, b, a, 1) (the hue as a fraction of a turn, the
    // lowest float for grey) with simd::acos_one for the library's arc
    // cosine, whose lanes give the same bits on every width.
    static float hue_fraction(float r, float g, float b) {
        const float u = 0.408248f * r + 0.408248f * g - 0.816496f * b;
        const float v = 0.707107f * r - 0.707107f * g + 0.0f * b;
        const float len = std::sqrt(u * u + v * v);
        if (len == 0.0f) return std::numeric_limits<float>::lowest();
        // Near the float minimum the rounded length can fall below |u|.
        float h = simd::acos_one(std::clamp(u / len, -1.0f, 1.0f)) / 6.2831855f;
        if (v / len < 0.0f) h = 1.0f - h;
        if (h < 0.0f) h = h + 1.0f;
        return h;
    }

    static float limit(float v, float low, float high) {
        v = v > low ? v : low; // a value that is no number becomes low
        return v < high ? v : high;
    }

    // Finite input and finite curves give finite output: a product or a sum
    // that overflows stands at the largest float of its sign, and the steps
    // that combine components (hue, saturation, brightness) take them held
    // to a sixteenth of that, where their sums and rotations stay finite.
    // Ordinary values pass both unchanged.
    static constexpr float combine_limit = finite_float_max / 16.0f;
    static float finite(float v) { return limit(v, -finite_float_max, finite_float_max); }
    static float combinable(float v) { return limit(v, -combine_limit, combine_limit); }
    // The float post blur sums whole lines of weighted colours and divides
    // by the blurred weights: colours held here keep every sum over a line a
    // frame can have finite, and a weight below `least_weight`, which
    // carries nothing a picture shows, counts as none, so that no blurred
    // weight is too small to divide by.
    static constexpr float blur_limit = 0x1p100f;
    static constexpr float least_weight = 0x1p-60f;
    static float blurrable(float v) { return limit(v, -blur_limit, blur_limit); }

    static T pack(float v) {
        if constexpr (is_float) {
            return v;
        } else {
            return static_cast<T>(static_cast<std::int32_t>(limit(v + 0.5f, 0.0f, max)));
        }
    }

    // A component of the post blur's colour in the integer instances: the
    // level the output stores, times the weight as the mask stores it,
    // rounded half down. The mixer takes the level times the same weight off
    // the blurred colour and rounds what is left half up, so that a uniform
    // picture comes back exactly.
    static T weighted(float v, float w) {
        return static_cast<T>(static_cast<std::int32_t>(std::ceil(static_cast<float>(pack(v)) * w - 0.5f)));
    }

    // The ramps of the "node range" view at base value p (0..1 scale).
    static void node_range_ramps(const Ostrova_Node_Range& n, float p, float& q, float& z) {
        q = 0.0f;
        if (n.has_left) {
            if (n.left <= p && p <= n.point) q = (p - n.left) / (n.point - n.left);
        } else {
            const float span = n.left + 1.0f - n.point;
            if (p <= n.left) q = (p + 1.0f - n.point) / span;
            if (p >= n.point) q = (p - n.point) / span;
        }
        z = 0.0f;
        if (n.has_right) {
            if (n.point <= p && p <= n.right) z = (n.right - p) / (n.right - n.point);
        } else {
            const float span = n.point + 1.0f - n.right;
            if (p <= n.point) z = (p + 1.0f - n.right) / span;
            if (p >= n.right) z = (p - n.right) / span;
        }
    }

    // ---- four pixels at a time: their loads and stores, for the lanes'
    // code, which computes each lane as the one-pixel code does.

    using F4 = simd::F4;
    using I4 = simd::I4;

    // Pixels (memory order in each vector) to components (one pixel per lane) and back.
    static void transpose(F4 (&v)[4]) {
        const I4 a = simd::bits<I4>(v[0]), b = simd::bits<I4>(v[1]), c = simd::bits<I4>(v[2]), d = simd::bits<I4>(v[3]);
        const I4 t0 = QD_SIMD_SHUFFLE(a, b, 0, 4, 1, 5), t1 = QD_SIMD_SHUFFLE(a, b, 2, 6, 3, 7);
        const I4 t2 = QD_SIMD_SHUFFLE(c, d, 0, 4, 1, 5), t3 = QD_SIMD_SHUFFLE(c, d, 2, 6, 3, 7);
        v[0] = simd::bits<F4>(I4(QD_SIMD_SHUFFLE(t0, t2, 0, 1, 4, 5)));
        v[1] = simd::bits<F4>(I4(QD_SIMD_SHUFFLE(t0, t2, 2, 3, 6, 7)));
        v[2] = simd::bits<F4>(I4(QD_SIMD_SHUFFLE(t1, t3, 0, 1, 4, 5)));
        v[3] = simd::bits<F4>(I4(QD_SIMD_SHUFFLE(t1, t3, 2, 3, 6, 7)));
    }

    // The components of four pixels (one vector each, after transpose) in
    // the reverse order: argb to bgra and back.
    [[gnu::always_inline]] static inline void reverse(F4 (&v)[4]) {
        const F4 v0 = v[0], v1 = v[1];
        v[0] = v[3];
        v[1] = v[2];
        v[2] = v1;
        v[3] = v0;
    }

    // One pixel in the reverse order where `reversed` is set: a stored pixel
    // read as argb, and an argb pixel as it is stored.
    [[gnu::always_inline]] static inline Core oriented(const Ostrova_Settings& in, const Core& p) {
        if (!in.reversed) return p;
        Core q;
        q[0] = p[3];
        q[1] = p[2];
        q[2] = p[1];
        q[3] = p[0];
        return q;
    }

    // The curve values over a run of pixels: value[k][i] is curve k's value
    // at pixel begin + i's control value (curve 7 only with the post blur
    // on). Each step over a run is a short loop of its own, whose vectors
    // the processor overlaps far better than one long loop over every step
    // of the pixels.
    static constexpr std::int64_t run_length = 256;
    struct Run_Values {
        std::int64_t begin = 0;
        float value[8][run_length];
    };

    // The control pixels' components of the pixels x .. x + 3 of the row
    // (one pixel per lane: their own, or the control image's); false when
    // they do not all lie inside the control image.
    [[gnu::always_inline]] static inline bool control_four(const Setup& s, const ParametersIn& in, std::int64_t x,
                                                           std::int64_t row, F4& r, F4& g, F4& b, F4& a) {
        constexpr int chunks = 16 / simd::per_chunk<T>;
        constexpr int per = simd::per_chunk<T> / 4;
        using Layout = typename Core::layout;
        const T* from = &in.input.row(row)[x][0];
        if (s.control_image) {
            const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
            const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
            if (cx < 0 || cx + 4 > in.base_layer.width || cy < 0 || cy >= in.base_layer.height) return false;
            from = &in.base_layer.pixel(cx, cy)[0];
        }
        F4 cp[4];
        for (int c = 0; c < chunks; ++c) simd::widen(from + c * simd::per_chunk<T>, cp + c * per);
        transpose(cp);
        if (in.reversed) reverse(cp);
        r = cp[Layout::red];
        g = cp[Layout::green];
        b = cp[Layout::blue];
        a = cp[Layout::alpha];
        return true;
    }

    // The pixels 0 .. whole - 1 of the row: sixteen at a time with AVX-512,
    // then eight with AVX2, the rest four at a time.
    static void four_pixel_groups(const Setup& setup, const ParametersIn& in, std::int64_t row, std::int64_t whole,
                                  Run_Values& values) {
        std::int64_t x = 0;
#if QD_SIMD_X86
        if (simd::use_avx2()) {
            if (simd::use_avx512()) x = lanes16::pixel_groups<Engine>(setup, in, row, x, whole, values);
            x = lanes8::pixel_groups<Engine>(setup, in, row, x, whole, values);
        }
#endif
        lanes4::pixel_groups<Engine>(setup, in, row, x, whole, values);
    }

    static bool evaluated_in_runs(const Setup& s, int k) { return s.curves[k].active && (k < 7 || s.post_blur); }

    // Run_Values for the pixels begin .. end - 1 of the row (whole groups of
    // four): the control values gathered, then each curve evaluated over
    // them (its evaluator sorts many inputs by segment at once) or read
    // from its table, on the widest vectors the processor has. Pixels whose
    // control pixels the rows cannot read get values that are never used.
    static void fill_run_values(const Setup& s, const ParametersIn& in, std::int64_t begin, std::int64_t end,
                                std::int64_t row, Run_Values& values) {
        bool wanted[7] = {};
        for (int k = 0; k < 8; ++k)
            if (evaluated_in_runs(s, k)) wanted[s.curves[k].source] = true;
        float inputs[7][run_length];
#if QD_SIMD_X86
        if (simd::use_avx2()) {
            if (simd::use_avx512()) lanes16::run_inputs<Engine>(s, in, begin, end, row, inputs, wanted);
            else lanes8::run_inputs<Engine>(s, in, begin, end, row, inputs, wanted);
        } else
#endif
        {
            lanes4::run_inputs<Engine>(s, in, begin, end, row, inputs, wanted);
        }
        values.begin = begin;
        for (int k = 0; k < 8; ++k) {
            if (!evaluated_in_runs(s, k)) continue;
            const Curve_Use& c = s.curves[k];
            if constexpr (is_float) {
                if (c.evaluator != nullptr) {
                    c.evaluator->evaluate(inputs[c.source], values.value[k], end - begin);
                } else {
                    // A record without prepared evaluators: each value on its own.
                    for (std::int64_t i = 0; i < end - begin; ++i) values.value[k][i] = curve_at(c, inputs[c.source][i]);
                }
            } else {
#if QD_SIMD_X86
                if (simd::use_avx2()) {
                    if (simd::use_avx512()) lanes16::curve_run<Engine>(c, inputs[c.source], values.value[k], end - begin);
                    else lanes8::curve_run<Engine>(c, inputs[c.source], values.value[k], end - begin);
                    continue;
                }
#endif
                lanes4::curve_run<Engine>(c, inputs[c.source], values.value[k], end - begin);
            }
        }
    }

    // Curve c's values y[0 .. 3] at the control values x[0 .. 3].
    static void curve_run_four(const Curve_Use& c, const float* x, float* y) {
        if constexpr (!is_float) {
            F4 position;
            std::memcpy(&position, x, sizeof position);
            const F4 v = lanes4::curve_at<Engine>(c, lanes4::Table_Reader<table_entries>(c.table), position);
            std::memcpy(y, &v, sizeof v);
        }
    }

    // The wanted control values of the pixels x .. x + 3 into inputs (at
    // x - begin), or zeros where their control pixels do not all lie inside
    // the control image.
    static void run_inputs_four(const Setup& s, const ParametersIn& in, std::int64_t x, std::int64_t row,
                                std::int64_t begin, float (*inputs)[run_length], const bool (&wanted)[7]) {
        F4 r, g, b, a;
        F4 cv[7];
        if (control_four(s, in, x, row, r, g, b, a)) {
            lanes4::control_values<Engine>(s, r, g, b, a, cv);
        } else {
            for (F4& v : cv) v = simd::splat(0.0f);
        }
        for (int source = 0; source < 7; ++source)
            if (wanted[source]) simd::store(inputs[source] + (x - begin), cv[source]);
    }

    // The pixels begin .. end - 1 of the row one at a time: the views other
    // than the normal one, the last pixels of a row past its groups of four
    // and the groups whose control pixels lie partly outside the control
    // image. One copy of the one-pixel code serves them all, out of line.
    [[gnu::noinline]] static void pixels(const Setup& s, const ParametersIn& in, std::int64_t begin, std::int64_t end,
                                         std::int64_t row) {
        Core* out = in.output.row(row);
        for (std::int64_t x = begin; x < end; ++x) out[x] = pixel<false>(s, in, x, row);
    }

    // The output of every value of each component (memory order) under the
    // per-component case: the one-pixel code on a pixel whose components
    // all hold that value. A template, as cpu_row_per_component is, so that
    // the float instance leaves it out.
    template <class Entry>
    static void fill_component_tables(const Render_Context& rc, const ParametersIn& in, Entry* lut) {
        constexpr std::int64_t values = table_entries;
        constexpr std::int64_t block = 4096;
        const Setup setup(in);
        auto fill = [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t v = begin; v < end; ++v) {
                Core probe;
                for (int c = 0; c < 4; ++c) probe[c] = static_cast<T>(v);
                ParametersIn one = in;
                one.input.data = &probe;
                one.input.width = 1;
                one.input.height = 1;
                one.input.row_bytes = sizeof(Core);
                const Core result = pixel<true>(setup, one, 0, 0);
                for (int c = 0; c < 4; ++c) lut[c * values + v] = result[c];
            }
        };
        if (values <= block) {
            fill(0, values);
        } else {
            rc.iterate(values / block, [&](const Iteration& it) { fill(it.index * block, (it.index + 1) * block); });
        }
    }

    // The clamped copy of a row that no curve changes.
    static void copy_row(const Core* source, Core* out, std::int64_t width) {
        if constexpr (std::is_same_v<T, unsigned short>) {
            // A 16-bit component may hold more than full intensity.
            const T* from = &source[0][0];
            T* to = &out[0][0];
            for (std::int64_t i = 0; i < width * Traits::components; ++i)
                to[i] = from[i] < static_cast<T>(max) ? from[i] : static_cast<T>(max);
        } else {
            std::memcpy(out, source, static_cast<std::size_t>(width) * sizeof(Core));
        }
    }

    // Simple: the caller knows the row is in the normal view without control
    // image and post blur, so those branches fall away.
    template <bool Simple>
    [[gnu::always_inline]] static inline Core pixel(const Setup& s, const ParametersIn& in, std::int64_t x,
                                                    std::int64_t row) {
        const Core source = oriented(in, in.input.row(row)[x]);
        const float src_a = static_cast<float>(source.alpha());
        const float src_r = static_cast<float>(source.red());
        const float src_g = static_cast<float>(source.green());
        const float src_b = static_cast<float>(source.blue());

        // The control pixel.
        float r = src_r, g = src_g, b = src_b, a = src_a;
        if (!Simple && s.control_image) {
            const std::int64_t cx = in.input.origin_x + x - in.base_layer.origin_x;
            const std::int64_t cy = in.input.origin_y + row - in.base_layer.origin_y;
            if (cx >= 0 && cx < in.base_layer.width && cy >= 0 && cy < in.base_layer.height) {
                const Core c = oriented(in, in.base_layer.pixel(cx, cy));
                r = static_cast<float>(c.red());
                g = static_cast<float>(c.green());
                b = static_cast<float>(c.blue());
                a = static_cast<float>(c.alpha());
            } else {
                r = g = b = a = 0.0f;
            }
        }

        float A = src_a, R = src_r, G = src_g, B = src_b;
        // 1 - the product of (1 - |v|) over the curves, for the matte views.
        float keep = 1.0f;
        float weight = 0.0f; // the post blur's

        if (!Simple && s.show == Ostrova_Show_Node_Range) {
            const float p = channel_value(static_cast<std::uint32_t>(in.base_channel), r, g, b, a, max) / max;
            float q, z;
            node_range_ramps(in.node_range, p, q, z);
            R = q * max;
            G = z * max;
            B = 0.0f;
            A = max;
        } else {
            float cv[7];
            // Grey has no hue: a curve based on hue leaves a grey control pixel alone.
            bool no_hue = false;
            if (s.needed[0]) cv[0] = (combinable(r) + combinable(g) + combinable(b)) / 3.0f;
            if (s.needed[1]) cv[1] = limit(channel_value(1, r, g, b, a, 1.0f) * max, 0.0f, max);
            if (s.needed[2]) {
                no_hue = r == g && g == b;
                cv[2] = no_hue ? 0.0f : limit(hue_fraction(r, g, b) * max, 0.0f, max);
            }
            cv[3] = r;
            cv[4] = g;
            cv[5] = b;
            cv[6] = a;

            // Whether curve k changes this pixel, and its value (with factor).
            auto value = [&](int k, float& v) __attribute__((always_inline)) {
                const Curve_Use& c = s.curves[k];
                if (!c.active || (c.source == 2 && no_hue)) return false;
                v = finite(curve_at(c, cv[c.source]) * c.factor);
                if (!Simple && s.matte) keep *= 1.0f - limit(std::fabs(v), 0.0f, 1.0f);
                return true;
            };
            auto change = [](float component, float v, bool add) __attribute__((always_inline)) {
                return add ? component + v * max : component * (1.0f + v);
            };

            float v;
            if (value(6, v)) A = limit(change(A, v, s.curves[6].add), 0.0f, max);
            if (value(5, v)) B = finite(change(B, v, s.curves[5].add));
            if (value(4, v)) G = finite(change(G, v, s.curves[4].add));
            if (value(3, v)) R = finite(change(R, v, s.curves[3].add));

            if (value(2, v)) {
                // The colour turns by v full turns about the grey axis: its
                // coordinates (u, w) in the plane of equal brightness are
                // rotated. Rotating them directly, rather than through their
                // angle's arc cosine, keeps the precision of the angle near
                // the u axis (an arc cosine near 1 keeps only half of it) and
                // needs no square root; grey (u = w = 0) stays grey.
                const float Rh = combinable(R), Gh = combinable(G), Bh = combinable(B);
                const float u = 0.408248f * Rh + 0.408248f * Gh - 0.816496f * Bh;
                const float w = 0.707107f * Rh - 0.707107f * Gh;
                const float angle = v * 6.2831855f;
                float c, sn;
                simd::sincos_one(angle, sn, c);
                const float P = u * c - w * sn;
                const float Q = w * c + u * sn;
                const float grey = (Rh + Gh + Bh) * 0.57735026f * 0.57735026f;
                R = limit(grey + 0.408248f * P + 0.707107f * Q, 0.0f, finite_float_max);
                G = limit(grey + 0.408248f * P - 0.707107f * Q, 0.0f, finite_float_max);
                B = limit(grey - 0.816496f * P, 0.0f, finite_float_max);
            }

            // A grey pixel has no saturation to change; it is told by its
            // components, not by its luma, which rounding can move off them.
            const Curve_Use& saturation = s.curves[1];
            if (saturation.active && !(R == G && G == B)) {
                const float Rs = combinable(R), Gs = combinable(G), Bs = combinable(B);
                const float luma = 0.2126f * Rs + 0.7152f * Gs + 0.0722f * Bs;
                float dr = Rs - luma, dg = Gs - luma, db = Bs - luma;
                const float len = std::sqrt(dr * dr + dg * dg + db * db);
                if (len > 0.0f) {
                    dr /= len;
                    dg /= len;
                    db /= len;
                }
                const float mn = dr < dg ? (dr < db ? dr : db) : (dg < db ? dg : db);
                if (luma != 0.0f && mn < 0.0f && value(1, v)) {
                    const float sat = len * (mn / -luma);
                    const float changed = limit(saturation.add ? sat + v : sat * (1.0f + v), 0.0f, 1.0f);
                    const float f = finite(-luma / mn) * changed;
                    R = finite(luma + dr * f);
                    G = finite(luma + dg * f);
                    B = finite(luma + db * f);
                }
            }

            if (value(0, v)) {
                const float m = (combinable(R) + combinable(G) + combinable(B)) / 3.0f;
                const float changed = finite(change(m, v, s.curves[0].add));
                const float f = finite(m != 0.0f ? changed / m : changed);
                R = finite(R * f);
                G = finite(G * f);
                B = finite(B * f);
            }

            if (!Simple && s.post_blur) {
                const Curve_Use& c = s.curves[7];
                if (!(c.source == 2 && no_hue)) weight = limit(std::fabs(curve_at(c, cv[c.source])), 0.0f, 1.0f);
                if constexpr (is_float) {
                    if (weight < least_weight) weight = 0.0f;
                }
                if (s.matte) keep *= 1.0f - weight;
                // The colour is weighted by the weight alone, as its alpha is,
                // and by the weight as the mask stores it (truncated in the
                // integer formats): the mixer divides the blurred colour by
                // the blurred mask, which then gives the colour back.
                Core& colour = in.blur_colour.pixel(x, row);
                if constexpr (is_float) {
                    A = combinable(A);
                    R = combinable(R);
                    G = combinable(G);
                    B = combinable(B);
                    colour = oriented(in, Core::from_rgba(blurrable(R * weight), blurrable(G * weight),
                                                          blurrable(B * weight), blurrable(A * weight)));
                    in.blur_mask.pixel(x, row) = weight;
                } else {
                    const auto stored = static_cast<std::int32_t>(weight * max);
                    const float w = static_cast<float>(stored) / max;
                    colour = oriented(in, Core::from_rgba(weighted(R, w), weighted(G, w), weighted(B, w), weighted(A, w)));
                    in.blur_mask.pixel(x, row) = static_cast<T>(stored);
                }
            }
        }

        if (!Simple && s.matte) {
            const float m = 1.0f - keep;
            if (s.show == Ostrova_Show_Matte)
                return oriented(in, Core::from_rgba(pack(m * max), pack(m * max), pack(m * max), pack(max)));
            return oriented(in, Core::from_rgba(pack(src_r), pack(src_g), pack(src_b), pack(m * max)));
        }

        if (s.mix) {
            const float t = in.master;
            A = src_a + finite(A - src_a) * t;
            R = src_r + finite(R - src_r) * t;
            G = src_g + finite(G - src_g) * t;
            B = src_b + finite(B - src_b) * t;
        }
        if (!is_float || s.mix) {
            A = limit(A, 0.0f, max);
            R = limit(R, 0.0f, max);
            G = limit(G, 0.0f, max);
            B = limit(B, 0.0f, max);
        }
        return oriented(in, Core::from_rgba(pack(R), pack(G), pack(B), pack(A)));
    }
};

} // namespace ostrova

// The kernel on layers of type L, an argb or bgra type: the record handed to
// the one engine of L's component type, with the layers read as argb.
template <class L, class Implementation>
class Kernel_Ostrova : public Kernel_Implementation<Implementation> {
public:
    using Core = typename L::core_type;
    using T = typename Pixel_Traits<Core>::component_type;
    using Engine = ostrova::Engine<T>;
    using Plane = Plane_Of<L>;
    static constexpr bool is_float = Engine::is_float;
    static constexpr float max = Engine::max;
    static constexpr std::int64_t table_entries = Engine::table_entries;
    static_assert(channel_order_of<Core> == Channel_Order{} || channel_order_of<Core> == Channel_Order{2, 1, 0, 3},
                  "the engine reads argb pixels and their reverse");

    struct ParametersIn : Ostrova_Settings {
        L input;
        L output; // its height is the number of rows
        L base_layer; // the control image; without data each pixel is its own
        L blur_colour;
        Plane blur_mask;
        ParametersIn() { reversed = !(channel_order_of<Core> == Channel_Order{}); }
    };

    ParametersIn in;

    std::string name() override { return "Ostrova"; }

    std::int64_t work_size() override {
        return (in.input.width * in.input.height + in.output.width * in.output.height) * L::pixel_size;
    }

    void execute(Render_Context rc) override { Engine::execute_frame(std::move(rc), engine_record(in)); }

    // The output pixel (x, row); with the post blur on, also writes the two
    // post-blur pixels there.
    static Core cpu_pixel(std::int64_t x, std::int64_t row, const ParametersIn& in) {
        const typename Engine::Core p = Engine::cpu_pixel(x, row, engine_record(in));
        Core stored;
        static_assert(sizeof stored == sizeof p);
        std::memcpy(&stored, &p, sizeof p);
        return stored;
    }

    static typename Engine::ParametersIn engine_record(const ParametersIn& in) {
        typename Engine::ParametersIn e;
        static_cast<Ostrova_Settings&>(e) = in;
        using Stored = typename Engine::L;
        e.input = layer_as<Stored>(in.input);
        e.output = layer_as<Stored>(in.output);
        e.base_layer = layer_as<Stored>(in.base_layer);
        e.blur_colour = layer_as<Stored>(in.blur_colour);
        e.blur_mask = in.blur_mask;
        return e;
    }
};

} // namespace qd
