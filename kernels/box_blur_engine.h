// The box blur's streaming engine, written once over an instruction set:
// kernels/box_blur.h compiles it once per set through kernels/isa/copies.h.
// A vector of four-component pixels holds one pixel of each of W / 4 rows
// (kernels/isa/rows.h). No include guard, on purpose.
//
// A group is Lanes floats per sample (a block of columns, or a few rows side
// by side). Pass p adds its input samples, in line order, into its ring of
// running sums; its averages become known in line order too (the head once
// the sums 2r + 4 samples in are known, the inside as the upper window end
// arrives, the tail when the line's total is known), and feed pass p + 1, or,
// after the last pass, the destination. A pass only takes more input while
// it has no average ready, so its ring holds every sum its pending averages
// still read: the ring's samples span at most the window, a piece of input
// and a little slack. The arithmetic of a lane is that of the single line:
// the same sums in the same order, and the averages of the running-sum
// reader operation for operation.

using V = typename Isa::V;
inline constexpr int W = Isa::W;

template <class T, bool Plane>
QD_SIMD_INLINE V to_range(V v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        constexpr float top = std::is_same_v<T, unsigned char> ? 255.0f : 32768.0f;
        if constexpr (!Plane) v = v + Isa::splat(0.5f);
        return Isa::at_most(Isa::at_least(v, Isa::zero()), Isa::splat(top));
    }
}

// The running sum before the first sample is 0.
template <int Lanes>
QD_SIMD_INLINE V last_sum(const float* ring, std::int64_t mask, std::int64_t known, int offset) {
    return known < 0 ? Isa::zero() : Isa::load(ring + (known & mask) * Lanes + offset);
}

// The reader's continuation of the line at m (sum_table::prefix), W lanes
// at offset l of every sample.
template <int Lanes>
QD_SIMD_INLINE V continued_prefix(const float* ring, std::int64_t mask, std::int64_t n, std::int64_t m, int l) {
    const bool negative = m < 0;
    if (negative) m = -m;
    const std::int64_t period = n + n;
    // Within the first mirrored copy (always, for the lines that stream)
    // no division is needed.
    const std::int64_t q = m < period ? 0 : m / period;
    const std::int64_t r = m < period ? m : m % period;
    const float* total = ring + ((n - 1) & mask) * Lanes + l;
    V v;
    if (r == 0) {
        v = Isa::zero();
    } else if (r <= n) {
        v = Isa::load(ring + ((r - 1) & mask) * Lanes + l);
    } else {
        const V t = Isa::load(total);
        v = (t + t) - Isa::load(ring + ((period - r - 1) & mask) * Lanes + l);
    }
    if (q != 0) {
        const V t = Isa::load(total);
        v = static_cast<float>(q) * (t + t) + v;
    }
    if (negative) v = -v;
    return v;
}

// The box average of sample m through the reader's continuation of the
// line (sum_table::average), into out.
template <int Lanes, bool Reciprocal>
QD_SIMD_INLINE void continued_average(const float* ring, std::int64_t mask, std::int64_t n, std::int64_t m,
                                      float radius, const sum_table::Divisor& divisor, float* out) {
    const sum_table::Window win = sum_table::window_at(m, radius);
    const bool inside = win.j >= 0 && win.i + 2 <= n;
    for (int l = 0; l < Lanes; l += W) {
        V a, b, c, d;
        if (inside) {
            a = Isa::load(ring + (win.i & mask) * Lanes + l);
            b = Isa::load(ring + ((win.i + 1) & mask) * Lanes + l);
            c = win.j == 0 ? Isa::zero() : Isa::load(ring + ((win.j - 1) & mask) * Lanes + l);
            d = Isa::load(ring + (win.j & mask) * Lanes + l);
        } else {
            a = continued_prefix<Lanes>(ring, mask, n, win.i + 1, l);
            b = continued_prefix<Lanes>(ring, mask, n, win.i + 2, l);
            c = continued_prefix<Lanes>(ring, mask, n, win.j, l);
            d = continued_prefix<Lanes>(ring, mask, n, win.j + 1, l);
        }
        const V hi = a + win.f * (b - a);
        const V lo = c + win.g * (d - c);
        if constexpr (Reciprocal)
            Isa::store(out + l, divisor.reciprocal * (hi - lo));
        else
            Isa::store(out + l, (hi - lo) / divisor.denominator);
    }
}

// The weights of a run's window ends and the divisor, splatted once for a
// run: the average of a window from the sums at its ends, a + f (b - a)
// above and c + g (d - c) below, operation for operation as the reader.
template <bool Reciprocal>
struct Run_Weights {
    V f, g, reciprocal, denominator;
    Run_Weights(const Window_Run& run, const sum_table::Divisor& divisor)
        : f(Isa::splat(run.f)), g(Isa::splat(run.g)), reciprocal(Isa::splat(divisor.reciprocal)),
          denominator(Isa::splat(divisor.denominator)) {}
    QD_SIMD_INLINE V between(V hi, V lo) const {
        if constexpr (Reciprocal)
            return reciprocal * (hi - lo);
        else
            return (hi - lo) / denominator;
    }
    QD_SIMD_INLINE V of(V a, V b, V c, V d) const { return between(a + f * (b - a), c + g * (d - c)); }
};

// The arithmetic of a sweep (fetch_and_put): the running sum after a
// sample, the upper end of the window of the sample lag behind it, from
// the sum before the sample (a), the sample (x) and its sum (b), the
// lower end from the ring, and the average as put writes it, operation
// for operation as push, run_averages and to_range give them. Small:
// bytes on a line of at most small_byte_line samples, where b - a is x,
// the sums are whole numbers (added on the units that multiply, to leave
// the adders to the averages) and the average needs no bounds.
template <class T, bool Plane, bool Reciprocal, Ends E, bool Small>
struct Sweep {
    static_assert(!Small || std::is_same_v<T, unsigned char>);
    static constexpr Ends ends = E;
    Run_Weights<Reciprocal> weights;

    QD_SIMD_INLINE V sum(V a, V x) const {
        if constexpr (Small)
            return Isa::add_on_multipliers(x, a);
        else
            return a + x;
    }
    QD_SIMD_INLINE V upper(V a, V x, V b) const {
        if constexpr (E == Ends::whole)
            return a;
        else if constexpr (Small)
            return a + weights.f * x;
        else
            return a + weights.f * (b - a);
    }
    // c and d: the sums at the lower end (whole and uneven), or c the
    // upper end kept for it (even).
    QD_SIMD_INLINE V lower(const float* c, const float* d) const {
        if constexpr (E == Ends::uneven) {
            const V low = Isa::load(c);
            return low + weights.g * (Isa::load(d) - low);
        } else {
            (void)d;
            return Isa::load(c);
        }
    }
    QD_SIMD_INLINE V average(V hi, V lo) const {
        const V v = weights.between(hi, lo);
        if constexpr (Small)
            return Plane ? v : v + Isa::splat(0.5f);
        else
            return to_range<T, Plane>(v);
    }
};

// The upper ends of samples [from, to) into the ring of upper ends of an
// even sweep, from the sums: the slot of sample t holds the upper end of
// the window whose upper sums are those of samples t - 1 and t.
template <int Lanes, bool Reciprocal>
QD_SIMD_INLINE void keep_upper_ends(const float* ring, float* uppers, std::int64_t mask, std::int64_t from,
                                    std::int64_t to, const Run_Weights<Reciprocal>& weights) {
    for (std::int64_t t = from; t < to; ++t) {
        const float* a = ring + ((t - 1) & mask) * Lanes;
        const float* b = ring + (t & mask) * Lanes;
        float* u = uppers + (t & mask) * Lanes;
        QD_SIMD_UNROLL
        for (int l = 0; l < Lanes; l += W) {
            const V av = Isa::load(a + l);
            Isa::store(u + l, av + weights.f * (Isa::load(b + l) - av));
        }
    }
}

// Where the averages of a run go: a piece of output, Lanes floats a sample
// from the first sample on (Piece), or straight on into the running sums of
// the next pass (Onward), added exactly as push adds a piece of output.
// at(m) is where sample m goes, give the vector v of its lanes.
template <int Lanes>
struct Piece {
    float* out;
    std::int64_t from;
    QD_SIMD_INLINE float* at(std::int64_t m) const { return out + (m - from) * Lanes; }
    QD_SIMD_INLINE void give(float* sample, int v, V x) { Isa::store(sample + v * W, x); }
};

template <int Lanes>
struct Onward {
    float* sums;
    std::int64_t mask;
    std::int64_t known; // of the next pass, before the run
    std::int64_t from;
    V sum[Lanes / W];
    Onward(float* sums_, std::int64_t mask_, std::int64_t known_, std::int64_t from_)
        : sums(sums_), mask(mask_), known(known_), from(from_) {
        QD_SIMD_UNROLL
        for (int v = 0; v < Lanes / W; ++v) sum[v] = last_sum<Lanes>(sums, mask, known, v * W);
    }
    QD_SIMD_INLINE float* at(std::int64_t m) const { return sums + ((known + 1 + (m - from)) & mask) * Lanes; }
    QD_SIMD_INLINE void give(float* sample, int v, V x) {
        sum[v] = sum[v] + x;
        Isa::store(sample + v * W, sum[v]);
    }
};

// The averages of samples [from, to) of one run, into sink, a sample at a
// time: the window of m reads the sums at m + di, m + di + 1, m + dj - 1
// and m + dj, or one sum at each end in a tame run of whole radius
// (ends_of). Tame says that every sum is finite, as for integer samples.
template <int Lanes, bool Reciprocal, bool Tame, class Sink>
QD_SIMD_INLINE void run_averages(const float* ring, std::int64_t mask, const Window_Run& run,
                                 const sum_table::Divisor& divisor, std::int64_t from, std::int64_t to,
                                 Sink& sink) {
    constexpr int vectors = Lanes / W;
    const Run_Weights<Reciprocal> weights(run, divisor);
    const std::int64_t di = run.di, dj = run.dj;
    if constexpr (Tame) {
        if (ends_of(run, Tame) == Ends::whole) {
            for (std::int64_t m = from; m < to; ++m) {
                const float* a = ring + ((m + di) & mask) * Lanes;
                const float* c = ring + ((m + dj - 1) & mask) * Lanes;
                float* out = sink.at(m);
                QD_SIMD_UNROLL
                for (int v = 0; v < vectors; ++v)
                    sink.give(out, v, weights.between(Isa::load(a + v * W), Isa::load(c + v * W)));
            }
            return;
        }
    }
    for (std::int64_t m = from; m < to; ++m) {
        const float* a = ring + ((m + di) & mask) * Lanes;
        const float* b = ring + ((m + di + 1) & mask) * Lanes;
        const float* c = ring + ((m + dj - 1) & mask) * Lanes;
        const float* d = ring + ((m + dj) & mask) * Lanes;
        float* out = sink.at(m);
        QD_SIMD_UNROLL
        for (int v = 0; v < vectors; ++v)
            sink.give(out, v,
                      weights.of(Isa::load(a + v * W), Isa::load(b + v * W), Isa::load(c + v * W),
                                 Isa::load(d + v * W)));
    }
}

// Adds count samples of input (Lanes floats each) to the running sums of a
// stage. The ring slot each one takes must no longer be read.
template <int Lanes>
QD_SIMD_INLINE void push(Stream_Stage& stage, std::int64_t mask, const float* input, int count,
                         std::int64_t lowest_needed) {
    QD_ASSERT(stage.known + count - (mask + 1) < lowest_needed);
    for (int l = 0; l < Lanes; l += W) {
        V sum = last_sum<Lanes>(stage.sums, mask, stage.known, l);
        for (int q = 0; q < count; ++q) {
            sum = sum + Isa::load(input + q * Lanes + l);
            Isa::store(stage.sums + ((stage.known + 1 + q) & mask) * Lanes + l, sum);
        }
    }
    stage.known += count;
}

// A block of adjacent columns, Lanes components wide (a multiple of 16), of
// which the first valid lie in the layer: sample k is row k of the block.
template <class T, bool Plane, int Lanes>
struct Column_Block {
    static_assert(Lanes % 16 == 0);
    using component = T;
    static constexpr bool plane = Plane;
    static constexpr int lanes = Lanes;
    Group group;

    // Sample `at` of every column, the rows ahead fetched: read in place, or
    // where the columns stop short of Lanes, copied into `padded`, whose
    // lanes beyond them stay as they are.
    QD_SIMD_INLINE const T* sample(std::int64_t at, T* padded) const {
        const char* row = group.source + at * group.source_stride;
        // The rows ahead lie a stride apart, beyond the reach of the
        // processor's own prefetching.
        const char* ahead = row + prefetch_rows * group.source_stride;
        for (std::size_t b = 0; b < Lanes * sizeof(T); b += 64) __builtin_prefetch(ahead + b, 0);
        const T* p = reinterpret_cast<const T*>(row);
        if (group.valid >= Lanes) return p;
        std::memcpy(padded, p, sizeof(T) * static_cast<std::size_t>(group.valid));
        return padded;
    }

    // Adds samples k .. k + count - 1 to the running sums in the ring, after
    // the sum of sample known = k - 1.
    QD_SIMD_INLINE void fetch_sums(std::int64_t k, int count, float* ring, std::int64_t mask,
                                   std::int64_t known) const {
        constexpr int vectors = Lanes / W;
        V sum[vectors];
        QD_SIMD_UNROLL
        for (int v = 0; v < vectors; ++v) sum[v] = last_sum<Lanes>(ring, mask, known, v * W);
        alignas(64) T padded[Lanes] = {};
        for (int q = 0; q < count; ++q) {
            const T* p = sample(k + q, padded);
            float* out = ring + ((k + q) & mask) * Lanes;
            QD_SIMD_UNROLL
            for (int c = 0; c < Lanes; c += 16) {
                V x[16 / W];
                Isa::widen16(p + c, x);
                QD_SIMD_UNROLL
                for (int i = 0; i < 16 / W; ++i) {
                    V& s = sum[c / W + i];
                    s = s + x[i];
                    Isa::store(out + c + i * W, s);
                }
            }
        }
    }

    // fetch_sums, run_averages and put in one sweep, for one pass: samples
    // k .. k + count - 1 go into the ring of sums, and the averages of the
    // samples lag = di + 1 behind them, all of the one run, straight into
    // the destination; an even sweep keeps each sample's upper end in
    // uppers.
    template <class S>
    QD_SIMD_INLINE void fetch_and_put(std::int64_t k, int count, float* ring, float* uppers, std::int64_t mask,
                                      const Window_Run& run, const S& sweep) const {
        const std::int64_t lag = run.di + 1, below = run.dj - run.di - 2;
        constexpr bool even = S::ends == Ends::even;
        alignas(64) T padded[Lanes] = {};
        alignas(64) T written[Lanes];
        for (int q = 0; q < count; ++q) {
            const std::int64_t at = k + q;
            const T* p = sample(at, padded);
            T* destination = reinterpret_cast<T*>(group.destination + (at - lag) * group.destination_stride);
            T* o = group.valid < Lanes ? written : destination;
            const float* last = ring + ((at - 1) & mask) * Lanes;
            float* sums = ring + (at & mask) * Lanes;
            float* up = even ? uppers + (at & mask) * Lanes : nullptr;
            const float* c = even ? uppers + ((at + below + 1) & mask) * Lanes : ring + ((at + below) & mask) * Lanes;
            const float* d = ring + ((at + below + 1) & mask) * Lanes;
            QD_SIMD_UNROLL
            for (int l = 0; l < Lanes; l += 16) {
                V x[16 / W];
                Isa::widen16(p + l, x);
                QD_SIMD_UNROLL
                for (int i = 0; i < 16 / W; ++i) {
                    const int e = l + i * W;
                    const V a = Isa::load(last + e);
                    const V b = sweep.sum(a, x[i]);
                    Isa::store(sums + e, b);
                    const V hi = sweep.upper(a, x[i], b);
                    if constexpr (even) Isa::store(up + e, hi);
                    x[i] = sweep.average(hi, sweep.lower(c + e, d + e));
                }
                Isa::narrow16(o + l, x);
            }
            if (group.valid < Lanes)
                std::memcpy(destination, written, sizeof(T) * static_cast<std::size_t>(group.valid));
        }
    }

    // Writes the averages of samples k .. k + count - 1 (Lanes floats each).
    QD_SIMD_INLINE void put(std::int64_t k, int count, const float* averages) const {
        alignas(64) T padded[Lanes];
        for (int q = 0; q < count; ++q) {
            T* row = reinterpret_cast<T*>(group.destination + (k + q) * group.destination_stride);
            T* p = group.valid < Lanes ? padded : row;
            const float* in = averages + q * Lanes;
            QD_SIMD_UNROLL
            for (int c = 0; c < Lanes; c += 16) {
                V x[16 / W];
                QD_SIMD_UNROLL
                for (int i = 0; i < 16 / W; ++i) x[i] = to_range<T, Plane>(Isa::load(in + c + i * W));
                Isa::narrow16(p + c, x);
            }
            if (group.valid < Lanes) std::memcpy(row, padded, sizeof(T) * static_cast<std::size_t>(group.valid));
        }
    }
};

// Rows side by side: lane g * Components + c of sample k is component c of
// pixel k of row g; the first valid rows lie in the layer. Rows beyond them
// read row 0 (and write nothing), so that every lane holds finite sums.
template <class T, bool Plane, int Components, int Lanes>
struct Row_Group {
    using component = T;
    static constexpr bool plane = Plane;
    static constexpr int lanes = Lanes;
    static constexpr int rows = Lanes / Components;
    // Rows of four-component pixels one vector holds.
    static constexpr int per = W / 4;
    Group group;

    const T* source_row(int g) const {
        return reinterpret_cast<const T*>(group.source + (g < group.valid ? g : 0) * group.source_stride);
    }
    T* destination_row(int g) const {
        return reinterpret_cast<T*>(group.destination + g * group.destination_stride);
    }

    using Rows_Of = simd::Pixel_Rows<Isa>;

    // Fetches the rows' next lines ahead: many rows at once are more
    // streams than the processor follows.
    QD_SIMD_INLINE void prefetch(std::int64_t k) const {
        constexpr std::int64_t bytes = stream_piece * Components * static_cast<std::int64_t>(sizeof(T));
        for (int g = 0; g < group.valid; ++g) {
            const char* ahead = group.source + g * group.source_stride + k * (bytes / stream_piece) +
                                prefetch_bytes;
            for (std::int64_t b = 0; b < bytes; b += 64) __builtin_prefetch(ahead + b, 0);
        }
        // The destination's lines too, to be written: otherwise each row's
        // first store in a line waits for it.
        if (group.destination != group.source) {
            for (int g = 0; g < group.valid; ++g) {
                const char* ahead = group.destination + g * group.destination_stride +
                                    k * (bytes / stream_piece) + prefetch_bytes;
                for (std::int64_t b = 0; b < bytes; b += 64) __builtin_prefetch(ahead + b, 1);
            }
        }
    }

    QD_SIMD_INLINE void fetch_sums(std::int64_t k, int count, float* ring, std::int64_t mask,
                                   std::int64_t known) const {
        prefetch(k);
        if constexpr (Components == 4) {
            // A vector holds one pixel of W / 4 rows. The running sums of a
            // few vectors advance side by side, so that each sum's chain of
            // additions overlaps the others' rather than waiting on itself.
            constexpr int vectors = Lanes / W;
            constexpr int side = vectors < 8 ? vectors : 8;
            static_assert(vectors % side == 0);
            for (int first = 0; first < vectors; first += side) {
                const T* r[side][per];
                V sum[side];
                QD_SIMD_UNROLL
                for (int v = 0; v < side; ++v) {
                    QD_SIMD_UNROLL
                    for (int i = 0; i < per; ++i) r[v][i] = source_row(per * (first + v) + i) + k * 4;
                    sum[v] = last_sum<Lanes>(ring, mask, known, (first + v) * W);
                }
                int q = 0;
                for (; q + 4 <= count; q += 4) {
                    QD_SIMD_UNROLL
                    for (int v = 0; v < side; ++v) {
                        V x[4];
                        Rows_Of::widen4(r[v], q * 4, x);
                        QD_SIMD_UNROLL
                        for (int i = 0; i < 4; ++i) {
                            sum[v] = sum[v] + x[i];
                            Isa::store(ring + ((k + q + i) & mask) * Lanes + (first + v) * W, sum[v]);
                        }
                    }
                }
                for (; q < count; ++q) {
                    QD_SIMD_UNROLL
                    for (int v = 0; v < side; ++v) {
                        sum[v] = sum[v] + Rows_Of::widen1(r[v], q * 4);
                        Isa::store(ring + ((k + q) & mask) * Lanes + (first + v) * W, sum[v]);
                    }
                }
            }
        } else {
            // A vector holds one sample of W rows: blocks of W samples of W
            // rows turn around.
            static_assert(Components == 1);
            for (int v = 0; v < Lanes / W; ++v) {
                const T* line[W];
                QD_SIMD_UNROLL
                for (int g = 0; g < W; ++g) line[g] = source_row(v * W + g) + k;
                V sum = last_sum<Lanes>(ring, mask, known, v * W);
                int q = 0;
                for (; q + W <= count; q += W) {
                    V x[W];
                    QD_SIMD_UNROLL
                    for (int g = 0; g < W; ++g) x[g] = Isa::widen(line[g] + q);
                    Isa::transpose(x);
                    QD_SIMD_UNROLL
                    for (int i = 0; i < W; ++i) {
                        sum = sum + x[i];
                        Isa::store(ring + ((k + q + i) & mask) * Lanes + v * W, sum);
                    }
                }
                for (; q < count; ++q) {
                    alignas(64) float column[W];
                    QD_SIMD_UNROLL
                    for (int g = 0; g < W; ++g) column[g] = static_cast<float>(line[g][q]);
                    sum = sum + Isa::load(column);
                    Isa::store(ring + ((k + q) & mask) * Lanes + v * W, sum);
                }
            }
        }
    }

    // fetch_sums, run_averages and put in one sweep, for one pass: samples
    // k .. k + count - 1 (count a multiple of 4 and of W) go into the ring
    // of sums, and the averages of the samples lag = di + 1 behind them,
    // all of the one run, straight into the destination; an even sweep
    // keeps each sample's upper end in uppers. Rows past the valid ones are
    // summed as fetch_sums sums them and write into a spare line.
    template <class S>
    QD_SIMD_INLINE void fetch_and_put(std::int64_t k, int count, float* ring, float* uppers, std::int64_t mask,
                                      const Window_Run& run, const S& sweep) const {
        prefetch(k);
        const std::int64_t lag = run.di + 1, below = run.dj - run.di - 2;
        constexpr bool even = S::ends == Ends::even;
        // The piece's samples take whole slots of the ring one after the
        // other (pieces start at multiples of their length, and the ring
        // holds a whole number of them); the lower window ends may wrap.
        QD_ASSERT(k % stream_piece == 0 && (k & mask) + count <= mask + 1);
        float* const slots = ring + (k & mask) * Lanes;
        float* const up = even ? uppers + (k & mask) * Lanes : nullptr;
        const float* lower[stream_piece + 1];
        for (int q = 0; q <= count; ++q)
            lower[q] = even ? uppers + ((k + q + below + 1) & mask) * Lanes : ring + ((k + q + below) & mask) * Lanes;
        // Sample q of the piece, lane l of its slot: the sum after it, and
        // the average of the sample lag behind it.
        const auto step = [&](int q, int l, V a, V x, V& sum) {
            sum = sweep.sum(a, x);
            Isa::store(slots + q * Lanes + l, sum);
            const V hi = sweep.upper(a, x, sum);
            if constexpr (even) Isa::store(up + q * Lanes + l, hi);
            return sweep.average(hi, sweep.lower(lower[q] + l, lower[q + 1] + l));
        };
        if constexpr (Components == 4) {
            // Four samples at a time across every vector, so that the
            // vectors' chains of sums overlap; each vector's sum before the
            // four is the one its last four stored.
            constexpr int vectors = Lanes / W;
            alignas(64) T spare[stream_piece * 4];
            const T* r[vectors][per];
            T* o[vectors][per];
            for (int v = 0; v < vectors; ++v)
                QD_SIMD_UNROLL
                for (int i = 0; i < per; ++i) {
                    r[v][i] = source_row(per * v + i) + k * 4;
                    o[v][i] = per * v + i < group.valid ? destination_row(per * v + i) + (k - lag) * 4 : spare;
                }
            const float* before = ring + ((k - 1) & mask) * Lanes;
            for (int q = 0; q < count; q += 4) {
                for (int v = 0; v < vectors; ++v) {
                    V x[4];
                    Rows_Of::widen4(r[v], q * 4, x);
                    V sum = Isa::load(before + v * W);
                    QD_SIMD_UNROLL
                    for (int i = 0; i < 4; ++i) x[i] = step(q + i, v * W, sum, x[i], sum);
                    Rows_Of::narrow4(o[v], q * 4, x);
                }
                before = slots + (q + 3) * Lanes;
            }
        } else {
            static_assert(Components == 1);
            for (int v = 0; v < Lanes / W; ++v) {
                const int rows_here = std::clamp(group.valid - v * W, 0, W);
                const T* line[W];
                T* o[W] = {};
                QD_SIMD_UNROLL
                for (int g = 0; g < W; ++g) {
                    line[g] = source_row(v * W + g) + k;
                    if (g < rows_here) o[g] = destination_row(v * W + g) + (k - lag);
                }
                V sum = Isa::load(ring + ((k - 1) & mask) * Lanes + v * W);
                for (int q = 0; q < count; q += W) {
                    V x[W];
                    QD_SIMD_UNROLL
                    for (int g = 0; g < W; ++g) x[g] = Isa::widen(line[g] + q);
                    Isa::transpose(x);
                    QD_SIMD_UNROLL
                    for (int i = 0; i < W; ++i) x[i] = step(q + i, v * W, sum, x[i], sum);
                    Isa::transpose(x);
                    for (int g = 0; g < rows_here; ++g) Isa::narrow(o[g] + q, x[g]);
                }
            }
        }
    }

    QD_SIMD_INLINE void put(std::int64_t k, int count, const float* averages) const {
        if constexpr (Components == 4) {
            // Rows past the valid ones write into a spare line.
            alignas(64) T spare[stream_piece * 4];
            for (int v = 0; v < Lanes / W; ++v) {
                if (per * v >= group.valid) break;
                T* r[per];
                QD_SIMD_UNROLL
                for (int i = 0; i < per; ++i)
                    r[i] = per * v + i < group.valid ? destination_row(per * v + i) + k * 4 : spare;
                int q = 0;
                for (; q + 4 <= count; q += 4) {
                    V x[4];
                    QD_SIMD_UNROLL
                    for (int i = 0; i < 4; ++i)
                        x[i] = to_range<T, Plane>(Isa::load(averages + (q + i) * Lanes + v * W));
                    Rows_Of::narrow4(r, q * 4, x);
                }
                for (; q < count; ++q)
                    Rows_Of::narrow1(r, q * 4, to_range<T, Plane>(Isa::load(averages + q * Lanes + v * W)));
            }
        } else {
            static_assert(Components == 1);
            for (int v = 0; v < Lanes / W && v * W < group.valid; ++v) {
                const int rows_here = std::min(W, group.valid - v * W);
                T* line[W] = {};
                QD_SIMD_UNROLL
                for (int g = 0; g < rows_here; ++g) line[g] = destination_row(v * W + g) + k;
                int q = 0;
                for (; q + W <= count; q += W) {
                    V x[W];
                    QD_SIMD_UNROLL
                    for (int i = 0; i < W; ++i) x[i] = Isa::load(averages + (q + i) * Lanes + v * W);
                    Isa::transpose(x);
                    QD_SIMD_UNROLL
                    for (int g = 0; g < rows_here; ++g) Isa::narrow(line[g] + q, to_range<T, Plane>(x[g]));
                }
                for (; q < count; ++q)
                    QD_SIMD_UNROLL
                    for (int g = 0; g < rows_here; ++g)
                        line[g][q] = to_component<T, Plane>(averages[q * Lanes + v * W + g]);
            }
        }
    }
};

// Which upper ends the ring of an even sweep holds: those of samples
// [from, to) of run `run`.
struct Kept_Upper_Ends {
    std::int64_t run = -1;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// One sweep of a piece of count samples from k on (fetch_and_put), with the
// sweep that its run's weights and the line's samples allow.
template <bool Reciprocal, bool Tame, class Lines>
QD_SIMD_INLINE void sweep(const Lines& lines, std::int64_t k, int count, std::int64_t n, Stream_Stage& stage,
                          float* uppers, std::int64_t mask, const Window_Run& run,
                          const sum_table::Divisor& divisor, Kept_Upper_Ends& kept) {
    using T = typename Lines::component;
    constexpr bool plane = Lines::plane;
    const Run_Weights<Reciprocal> weights(run, divisor);
    const auto go = [&](auto sweep_of) {
        using S = decltype(sweep_of);
        const S sweep{weights};
        if constexpr (S::ends == Ends::even) {
            // The lower ends of the piece reach back to sample k + dj - di - 1.
            const std::int64_t needed = k + run.dj - run.di - 1;
            if (kept.run != stage.run || kept.to != k || kept.from > needed) {
                keep_upper_ends<Lines::lanes, Reciprocal>(stage.sums, uppers, mask, needed, k, weights);
                kept = {stage.run, needed, k};
            }
            kept.to = k + count;
        }
        lines.fetch_and_put(k, count, stage.sums, uppers, mask, run, sweep);
    };
    // An even run reads its lower ends as two sums where the plan gave no
    // ring of upper ends: the same bits, more reads.
    const Ends ends = ends_of(run, Tame);
    const auto with = [&](auto small) {
        constexpr bool Small = decltype(small)::value;
        if (ends == Ends::whole) {
            if constexpr (Tame) go(Sweep<T, plane, Reciprocal, Ends::whole, Small>{weights});
        } else if (ends == Ends::even && uppers != nullptr) {
            go(Sweep<T, plane, Reciprocal, Ends::even, Small>{weights});
        } else {
            go(Sweep<T, plane, Reciprocal, Ends::uneven, Small>{weights});
        }
    };
    if (std::is_same_v<T, unsigned char> && n <= small_byte_line)
        with(std::bool_constant<std::is_same_v<T, unsigned char>>{});
    else
        with(std::false_type{});
    stage.known += count;
    stage.next += count;
}

// Streams one group of lines of n samples through the given passes. Lines
// adds input samples to the first ring (fetch_sums) and writes the last
// pass's averages (put). Scratch holds stream_floats.
template <int Lanes, bool Reciprocal, bool Tame, class Lines>
QD_SIMD_INLINE void stream_group(const Lines& lines, std::int64_t n, float radius, std::int64_t passes,
                                 const Windows& windows, std::int64_t ring, bool with_uppers, bool sweeps,
                                 float* scratch) {
    static_assert(Lanes % W == 0);
    if (n < 1) return;
    QD_ASSERT(windows.count > 0 && passes >= 1 && passes <= max_stream_passes);
    const std::int64_t mask = ring - 1;
    const sum_table::Divisor divisor(radius);
    const std::int64_t head_known = std::min(n - 1, static_cast<std::int64_t>(radius + radius) + 4);
    const std::int64_t inside_begin = windows.runs[0].begin;
    const std::int64_t inside_end = windows.runs[windows.count - 1].end;
    float* const output = scratch;
    Stream_Stage stages[max_stream_passes];
    for (std::int64_t p = 0; p < passes; ++p) stages[p].sums = scratch + stream_piece * Lanes + p * ring * Lanes;
    // One pass keeps a second ring, of upper window ends (see Ends::even).
    float* const uppers = passes == 1 && with_uppers ? stages[0].sums + ring * Lanes : nullptr;
    Kept_Upper_Ends kept;
    std::int64_t fed = 0;
    for (;;) {
        // Give every average that is ready, the later passes first, a pass
        // only while the one it feeds has nothing ready.
        bool progressed;
        do {
            progressed = false;
            for (std::int64_t p = passes - 1; p >= 0; --p) {
                Stream_Stage& stage = stages[p];
                if (p + 1 < passes && stream_ready(stages[p + 1], n, head_known, windows) > stages[p + 1].next)
                    continue;
                const std::int64_t ready = stream_ready(stage, n, head_known, windows);
                if (ready <= stage.next) continue;
                const std::int64_t from = stage.next;
                const std::int64_t to = std::min(ready, from + stream_piece);
                const int count = static_cast<int>(to - from);
                const bool inside = from >= inside_begin && from < inside_end;
                if (inside && p + 1 < passes) {
                    // An inside run feeds the next pass without a stop in
                    // the piece of output.
                    Stream_Stage& after = stages[p + 1];
                    QD_ASSERT(after.known + count - ring < stream_lowest(after, n, radius, windows));
                    Onward<Lanes> sink(after.sums, mask, after.known, from);
                    run_averages<Lanes, Reciprocal, Tame>(stage.sums, mask, windows.runs[stage.run], divisor, from,
                                                          to, sink);
                    after.known += count;
                } else {
                    if (inside) {
                        Piece<Lanes> sink{output, from};
                        run_averages<Lanes, Reciprocal, Tame>(stage.sums, mask, windows.runs[stage.run], divisor,
                                                              from, to, sink);
                    } else {
                        for (std::int64_t m = from; m < to; ++m)
                            continued_average<Lanes, Reciprocal>(stage.sums, mask, n, m, radius, divisor,
                                                                 output + (m - from) * Lanes);
                    }
                    if (p + 1 == passes) {
                        lines.put(from, count, output);
                    } else {
                        Stream_Stage& after = stages[p + 1];
                        push<Lanes>(after, mask, output, count, stream_lowest(after, n, radius, windows));
                    }
                }
                stage.next = to;
                progressed = true;
            }
        } while (progressed);
        if (fed == n) break;
        const int count = static_cast<int>(std::min<std::int64_t>(stream_piece, n - fed));
        Stream_Stage& first = stages[0];
        QD_ASSERT(first.known + count - ring < stream_lowest(first, n, radius, windows));
        if (sweeps && passes == 1 && count == stream_piece && first.next >= inside_begin &&
            first.next < inside_end) {
            // One pass that sweeps, every average given that is ready, and
            // a whole piece of the run ahead: sum, average and write in one
            // sweep.
            while (windows.runs[first.run].end <= first.next) ++first.run;
            const Window_Run& run = windows.runs[first.run];
            if (first.next == first.known - run.di && first.next + count <= run.end) {
                sweep<Reciprocal, Tame>(lines, fed, count, n, first, uppers, mask, run, divisor, kept);
                fed += count;
                continue;
            }
        }
        lines.fetch_sums(fed, count, first.sums, mask, first.known);
        first.known += count;
        fed += count;
    }
    QD_ASSERT(stages[passes - 1].next == n);
}

// The entry of a pass: one group of rows (Rows) or of columns.
template <class T, bool Plane, int Components, int Lanes, bool Rows>
void stream_lines(const Group& group, std::int64_t n, float radius, std::int64_t passes, const Windows& windows,
                  std::int64_t ring, bool uppers, bool sweeps, float* scratch) {
    // Float samples may be infinite or not a number.
    constexpr bool tame = !std::is_same_v<T, float>;
    if constexpr (Lanes % W != 0) {
        // Groups narrower than this set's vectors take the narrower set's
        // copy (the dispatch caps them there; this keeps every copy whole).
        narrower::stream_lines<T, Plane, Components, Lanes, Rows>(group, n, radius, passes, windows, ring,
                                                                  uppers, sweeps, scratch);
    } else if constexpr (Rows) {
        const Row_Group<T, Plane, Components, Lanes> lines{group};
        stream_group<Lanes, !Plane, tame>(lines, n, radius, passes, windows, ring, uppers, sweeps, scratch);
    } else {
        const Column_Block<T, Plane, Lanes> lines{group};
        stream_group<Lanes, !Plane, tame>(lines, n, radius, passes, windows, ring, uppers, sweeps, scratch);
    }
}
