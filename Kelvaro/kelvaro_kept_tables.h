// Kelvaro's tables of one render: the curve tables of every active channel
// and each component's table, built on the render's workers, and the few
// table sets built last kept for the renders that follow with the same
// curves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Kelvaro/kelvaro_pixel_steps.h"
#include "base/after_effects/render_context.h"
#include "gui/common/curve_evaluation.h"
#include "gui/common/curve_table.h"
#include "kernels/finite_limits.h"
#include "util/memory.h"
#include "util/thread_iteration.h"

namespace qd::kelvaro {

// The tables of the integer instances (the float instances evaluate their
// curves directly).
template <class T>
class Table_Sets : public Pixel_Steps<T> {
    using Steps = Pixel_Steps<T>;

public:
    using typename Steps::Core;
    using typename Steps::Packed;
    using typename Steps::Pixel;
    using typename Steps::Settings;
    using Steps::active;
    using Steps::component;
    using Steps::component_steps;
    using Steps::component_steps_inverse;
    using Steps::entries;
    using Steps::is_float;
    using Steps::max;
    using Steps::max_whole;

    // Where the component tables of a set lie in their block: table c of
    // four slots serves component c (alpha, red, green, blue) and those
    // whose curves compute the same function; `written` entries of each.
    struct Table_Layout {
        bool per_component = false; // tables of components, else of floats
        int owner[4] = {};          // the slot whose table component c reads
        std::int64_t written = 0;
    };

    // Tables of one execute in blocks of the render's memory, held until
    // execute returns, and the record that refers to them.
    struct Tables {
        std::shared_ptr<Mapped_Memory> curve_block;
        std::shared_ptr<Mapped_Memory> component_block;
        Table_Layout layout;
        Settings in;
    };

    // The tables of the few table sets built last, for the renders that
    // follow with the same curves (a clip's frames one after another):
    // building them is a large share of a 16-bit render. A set is found by
    // all its tables depend on, the nodes compared bit for bit.
    static constexpr std::size_t kept_table_sets = 4;

    struct Table_Key {
        Channel_Order order;
        bool invert_all = false;
        std::uint32_t master = 0; // its bits, where the tables hold the mix
        std::int64_t counts[kelvaro::channels] = {};
        std::vector<Control_Point> nodes; // every active channel's, in turn

        bool operator==(const Table_Key& other) const {
            return order == other.order && invert_all == other.invert_all && master == other.master &&
                   std::memcmp(counts, other.counts, sizeof counts) == 0 && nodes.size() == other.nodes.size() &&
                   (nodes.empty() ||
                    std::memcmp(nodes.data(), other.nodes.data(), nodes.size() * sizeof nodes[0]) == 0);
        }
    };

    static Table_Key table_key(const Settings& in) {
        Table_Key key;
        key.order = in.order;
        key.invert_all = in.invert_all;
        if (!active(in, kelvaro::brightness) && !active(in, kelvaro::saturation) && !active(in, kelvaro::hue))
            std::memcpy(&key.master, &in.master, sizeof key.master);
        for (int k = 0; k < kelvaro::channels; ++k) {
            if (!active(in, k)) continue;
            key.counts[k] = in.control_point_count[k];
            key.nodes.insert(key.nodes.end(), in.control_points[k], in.control_points[k] + key.counts[k]);
        }
        return key;
    }

    // A table set kept for later renders, in the plug-in's own memory: the
    // active channels' curve tables one after another, and the component
    // tables' written entries slot after slot.
    struct Kept_Tables {
        Table_Key key;
        Table_Layout layout;
        int plain_component = -1;
        unsigned plain_components = 0;
        std::vector<float> curves;
        std::vector<unsigned char> components;
    };

    // The bytes of the component tables' slot c that a set writes.
    static std::int64_t slot_bytes(const Table_Layout& layout) {
        return layout.written * static_cast<std::int64_t>(layout.per_component ? sizeof(T) : sizeof(float));
    }

    // The tables for `in`, in blocks of the render's memory: copied from a
    // set kept from an earlier render with the same key, or built and kept.
    template <class Self = Table_Sets>
    static Tables kept_tables(const Render_Context& rc, const Settings& in)
        requires(!is_float)
    {
        static std::mutex lock;
        static std::vector<std::shared_ptr<const Kept_Tables>> kept; // the most recent first
        Table_Key key = table_key(in);
        std::shared_ptr<const Kept_Tables> found;
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (auto it = kept.begin(); it != kept.end(); ++it)
                if ((*it)->key == key) {
                    std::rotate(kept.begin(), it, it + 1);
                    found = kept.front();
                    break;
                }
        }
        if (found) {
            Tables tables = place_tables(rc, in);
            const Table_Layout& layout = found->layout;
            const std::int64_t bytes = slot_bytes(layout);
            const std::int64_t tables_count = static_cast<std::int64_t>(found->curves.size()) / entries;
            auto* curves = static_cast<float*>(tables.curve_block->cpu_data());
            auto* components = static_cast<unsigned char*>(tables.component_block->cpu_data());
            std::int64_t slots = 0;
            std::int64_t slot_of[4] = {};
            for (int c = 0; c < 4; ++c)
                if (layout.owner[c] == c) slot_of[slots++] = c;
            int channel_of[kelvaro::channels] = {};
            for (int k = 0, t = 0; k < kelvaro::channels; ++k)
                if (active(in, k)) channel_of[t++] = k;
            const auto copy = [&](std::int64_t t) {
                if (t < tables_count) {
                    std::memcpy(curves + channel_of[t] * entries, found->curves.data() + t * entries,
                                static_cast<std::size_t>(entries) * sizeof(float));
                } else {
                    const std::int64_t c = slot_of[t - tables_count];
                    std::memcpy(components + c * table_bytes_of(layout),
                                found->components.data() + (t - tables_count) * bytes, static_cast<std::size_t>(bytes));
                }
            };
            // A table at a time, the large ones on the workers.
            if (entries > curve_table_entries_8)
                rc.iterate(static_cast<long>(tables_count + slots), [&](const Iteration& it) { copy(it.index); });
            else
                for (std::int64_t t = 0; t < tables_count + slots; ++t) copy(t);
            tables.in.plain_component = found->plain_component;
            tables.in.plain_components = found->plain_components;
            return tables;
        }
        Tables built = build_tables(rc, in);
        // Keeping the set is left out where the plug-in's memory runs out:
        // the render needs only its own blocks.
        try {
            auto keep = std::make_shared<Kept_Tables>();
            keep->key = std::move(key);
            keep->layout = built.layout;
            keep->plain_component = built.in.plain_component;
            keep->plain_components = built.in.plain_components;
            for (int k = 0; k < kelvaro::channels; ++k)
                if (active(in, k))
                    keep->curves.insert(keep->curves.end(), built.in.lut[k], built.in.lut[k] + entries);
            const auto* components = static_cast<const unsigned char*>(built.component_block->cpu_data());
            const std::int64_t bytes = slot_bytes(built.layout);
            for (int c = 0; c < 4; ++c)
                if (built.layout.owner[c] == c) {
                    const unsigned char* table = components + c * table_bytes_of(built.layout);
                    keep->components.insert(keep->components.end(), table, table + bytes);
                }
            const std::lock_guard<std::mutex> guard(lock);
            // A render at the same time may have kept the same set.
            if (std::none_of(kept.begin(), kept.end(), [&](const auto& set) { return set->key == keep->key; })) {
                kept.insert(kept.begin(), std::move(keep));
                if (kept.size() > kept_table_sets) kept.pop_back();
            }
        } catch (const std::bad_alloc&) {
        }
        return built;
    }

    // The bytes from one slot of the component tables to the next.
    static std::int64_t table_bytes_of(const Table_Layout& layout) {
        return entries * static_cast<std::int64_t>(layout.per_component ? sizeof(T) : sizeof(float));
    }

    // The two blocks of a table set, taken from the render's memory, and
    // the settings pointing into them: every channel's curve table at its
    // place in the first block (only the active ones are filled), and each
    // component's table in the second. Tables of components are followed
    // by a word that the wide lookups read past an entry, and that a slot
    // no component reads starts with: zeros.
    template <class Self = Table_Sets>
    static Tables place_tables(const Render_Context& rc, const Settings& source)
        requires(!is_float)
    {
        Tables tables;
        tables.in = source;
        Settings& p = tables.in;
        tables.curve_block = rc.allocate(kelvaro::channels * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* luts = static_cast<float*>(tables.curve_block->cpu_data());
        for (int k = 0; k < kelvaro::channels; ++k) p.lut[k] = luts + k * entries;

        // Components whose curves compute one function share a table: those
        // that no curve acts on, and colours reached by rgb alone.
        Table_Layout& layout = tables.layout;
        int key[4];
        key[0] = active(p, kelvaro::alpha) ? 10 : 0;
        const int own[4] = {kelvaro::alpha, kelvaro::red, kelvaro::green, kelvaro::blue};
        for (int c = 1; c < 4; ++c)
            key[c] = active(p, own[c]) ? 10 + c : (active(p, kelvaro::rgb) ? 1 : 0);
        for (int c = 0; c < 4; ++c) {
            layout.owner[c] = c;
            for (int d = 0; d < c; ++d)
                if (key[d] == key[c]) {
                    layout.owner[c] = d;
                    break;
                }
        }
        layout.per_component =
            !active(p, kelvaro::brightness) && !active(p, kelvaro::saturation) && !active(p, kelvaro::hue);
        // The inverse order reaches the chains with values rounded to
        // 0 .. max, the forward order with every stored value.
        layout.written = layout.per_component || !source.invert_all ? entries : static_cast<std::int64_t>(max) + 1;

        tables.component_block = rc.allocate(4 * entries * static_cast<std::int64_t>(sizeof(float)));
        auto* block = static_cast<unsigned char*>(tables.component_block->cpu_data());
        const std::int64_t table_bytes = table_bytes_of(layout);
        const int place[4] = {p.order.alpha, p.order.red, p.order.green, p.order.blue};
        for (int c = 0; c < 4; ++c) {
            unsigned char* table = block + layout.owner[c] * table_bytes;
            if (layout.per_component)
                p.output_lut[place[c]] = reinterpret_cast<const T*>(table);
            else
                p.component_lut[place[c]] = reinterpret_cast<const float*>(table);
            if (layout.per_component && layout.owner[c] != c) std::memset(block + c * table_bytes, 0, 64);
        }
        if (layout.per_component) std::memset(block + 4 * table_bytes, 0, 64);
        return tables;
    }

    // The curve tables of every active channel and the component tables,
    // the large ones built on the context's workers.
    // This and the other integer-only members below are templates, so that
    // the float instances leave them out when the class is compiled whole.
    template <class Self = Table_Sets>
    static Tables build_tables(const Render_Context& rc, const Settings& source)
        requires(!is_float)
    {
        Tables tables = place_tables(rc, source);
        Settings& p = tables.in;
        int channel_of[kelvaro::channels] = {}; // of each active channel in turn
        std::int64_t curves = 0;
        for (int k = 0; k < kelvaro::channels; ++k)
            if (active(p, k)) channel_of[curves++] = k;
        // Every table in one launch: the entries past the last node cost
        // far less than those before it, and the blocks of all the tables
        // together keep the workers evenly busy.
        fill_table_in_blocks(rc, curves * entries, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t at = begin; at < end;) {
                const std::int64_t t = at / entries;
                const std::int64_t stop = end < (t + 1) * entries ? end : (t + 1) * entries;
                const int k = channel_of[t];
                const Control_Point* points = p.control_points[k];
                const std::int64_t count = p.control_point_count[k];
                float* table = p.lut[k];
                for (; at < stop; ++at) {
                    const std::int64_t i = at - t * entries;
                    const float y = evaluate_curve(points, count, curve_table_input(i, entries), 1.0f);
                    if (k == kelvaro::hue) {
                        table[i] = kelvaro::bounded_hue(y);
                    } else {
                        const float c = qd::limit(y, 0.0f, 1.0f);
                        table[i] = k == kelvaro::saturation ? c : c * max;
                    }
                }
            }
        });

        const Table_Layout& layout = tables.layout;
        const int place[4] = {p.order.alpha, p.order.red, p.order.green, p.order.blue};
        auto* block = static_cast<unsigned char*>(tables.component_block->cpu_data());
        const std::int64_t table_bytes = table_bytes_of(layout);
        const Settings& q = tables.in;
        if (layout.per_component) {
            // A grey pixel of value i runs every component through its own
            // chain at i, which is all a pixel's result depends on here.
            fill_table_in_blocks(rc, layout.written, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const T v = static_cast<T>(i);
                    const Core grey{{v, v, v, v}};
                    const Packed result = q.invert_all ? Steps::template pixel<true>(grey, q)
                                                       : Steps::template pixel<false>(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (layout.owner[c] == c)
                            reinterpret_cast<T*>(block + c * table_bytes)[i] = component(result, place[c]);
                }
            });
            for (int c = 0; c < 4; ++c) {
                const T* table = p.output_lut[c];
                std::int64_t i = 0;
                while (i < entries && table[i] == static_cast<T>(i < max_whole ? i : max_whole)) ++i;
                if (i < entries) continue;
                if (p.plain_component < 0) p.plain_component = c;
                p.plain_components |= 1u << c;
            }
        } else {
            fill_table_in_blocks(rc, layout.written, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    const float v = static_cast<float>(i);
                    Pixel grey = {v, v, v, v};
                    if (q.invert_all)
                        component_steps_inverse(grey, q);
                    else
                        component_steps(grey, q);
                    for (int c = 0; c < 4; ++c)
                        if (layout.owner[c] == c) reinterpret_cast<float*>(block + c * table_bytes)[i] = grey[place[c]];
                }
            });
        }
        return tables;
    }
};

} // namespace qd::kelvaro
