// The curve panel's artwork, rasterised once from anti-aliased shapes: each
// shape is an inside test, each pixel takes the share of 5 x 5 samples that
// fall inside, and layers are laid over one another with premultiplied
// alpha. Only additions, multiplications, divisions and comparisons go into
// the pixels, so every build of the program draws the same bytes.
#include "gui/common/curves_artwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace qd::gui {

namespace {

// ---------------------------------------------------------------- shapes

struct P {
    double x;
    double y;
};

struct Box {
    double x0, y0, x1, y1;
};

Box hull(Box a, Box b) { return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)}; }

// A region of the plane: its inside test and a box that holds it.
struct Shape {
    std::function<bool(double, double)> inside;
    Box box;
};

Shape disc(P c, double r) {
    return {[=](double x, double y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r; },
            {c.x - r, c.y - r, c.x + r, c.y + r}};
}

Shape ring(P c, double inner, double outer) {
    return {[=](double x, double y) {
                const double d = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
                return inner * inner <= d && d <= outer * outer;
            },
            {c.x - outer, c.y - outer, c.x + outer, c.y + outer}};
}

Shape rect(double x0, double y0, double x1, double y1) {
    return {[=](double x, double y) { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }, {x0, y0, x1, y1}};
}

Shape round_rect(double x0, double y0, double x1, double y1, double r) {
    return {[=](double x, double y) {
                if (x < x0 || x > x1 || y < y0 || y > y1) return false;
                // The nearest point of the inner rectangle, spelt out: rounding
                // may leave x0 + r above x1 - r, where std::clamp is undefined.
                const double cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
                const double cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
                return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
            },
            {x0, y0, x1, y1}};
}

// The points within r of the segment from a to b.
Shape capsule(P a, P b, double r) {
    return {[=](double x, double y) {
                const double ex = b.x - a.x, ey = b.y - a.y;
                const double length = ex * ex + ey * ey;
                double t = length > 0.0 ? ((x - a.x) * ex + (y - a.y) * ey) / length : 0.0;
                t = std::clamp(t, 0.0, 1.0);
                const double dx = x - (a.x + t * ex), dy = y - (a.y + t * ey);
                return dx * dx + dy * dy <= r * r;
            },
            {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r}};
}

// Even-odd filling of a closed outline.
Shape polygon(std::vector<P> points) {
    Box box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const P& p : points) box = hull(box, {p.x, p.y, p.x, p.y});
    return {[points = std::move(points)](double x, double y) {
                bool in = false;
                for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                    const P& a = points[i];
                    const P& b = points[j];
                    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
                }
                return in;
            },
            box};
}

double cross(P a, P b) { return a.x * b.y - a.y * b.x; }

// The part of a ring swept from direction `from` to direction `to`, turning
// clockwise on the screen (y grows downward).
Shape arc(P c, double inner, double outer, P from, P to) {
    const Shape band = ring(c, inner, outer);
    const bool narrow = cross(from, to) >= 0.0;
    return {[=](double x, double y) {
                if (!band.inside(x, y)) return false;
                const P v{x - c.x, y - c.y};
                if (narrow) return cross(from, v) >= 0.0 && cross(v, to) >= 0.0;
                return !(cross(to, v) > 0.0 && cross(v, from) > 0.0);
            },
            band.box};
}

Shape unite(std::vector<Shape> parts) {
    Box box = parts[0].box;
    for (const Shape& s : parts) box = hull(box, s.box);
    return {[parts = std::move(parts)](double x, double y) {
                for (const Shape& s : parts)
                    if (x >= s.box.x0 && x <= s.box.x1 && y >= s.box.y0 && y <= s.box.y1 && s.inside(x, y))
                        return true;
                return false;
            },
            box};
}

Shape subtract(Shape a, Shape b) {
    const Box box = a.box;
    return {[a = std::move(a), b = std::move(b)](double x, double y) { return a.inside(x, y) && !b.inside(x, y); },
            box};
}

Shape intersect(Shape a, Shape b) {
    const Box box{std::max(a.box.x0, b.box.x0), std::max(a.box.y0, b.box.y0), std::min(a.box.x1, b.box.x1),
                  std::min(a.box.y1, b.box.y1)};
    return {[a = std::move(a), b = std::move(b)](double x, double y) { return a.inside(x, y) && b.inside(x, y); },
            box};
}

Shape moved(Shape s, double dx, double dy) {
    const Box box{s.box.x0 + dx, s.box.y0 + dy, s.box.x1 + dx, s.box.y1 + dy};
    return {[s = std::move(s), dx, dy](double x, double y) { return s.inside(x - dx, y - dy); }, box};
}

// Scaled by k about the origin.
Shape scaled_shape(Shape s, double k) {
    const Box box{s.box.x0 * k, s.box.y0 * k, s.box.x1 * k, s.box.y1 * k};
    return {[s = std::move(s), k](double x, double y) { return s.inside(x / k, y / k); }, box};
}

// Mirrored about the vertical line x = axis.
Shape mirrored(Shape s, double axis) {
    const Box box{2.0 * axis - s.box.x1, s.box.y0, 2.0 * axis - s.box.x0, s.box.y1};
    return {[s = std::move(s), axis](double x, double y) { return s.inside(2.0 * axis - x, y); }, box};
}

Shape polyline(const std::vector<P>& points, double r) {
    std::vector<Shape> parts;
    for (std::size_t i = 1; i < points.size(); ++i) parts.push_back(capsule(points[i - 1], points[i], r));
    return unite(std::move(parts));
}

// A cubic Bezier stroke of half-width r, flattened into short straight pieces.
Shape bezier(P p0, P p1, P p2, P p3, double r) {
    std::vector<P> points;
    constexpr int pieces = 24;
    for (int i = 0; i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces, u = 1.0 - t;
        const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
        points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
    return polyline(points, r);
}

// ---------------------------------------------------------------- canvas

struct Rgb {
    double r, g, b;
};

Rgb grey(double v) { return {v / 255.0, v / 255.0, v / 255.0}; }
Rgb rgb(double r, double g, double b) { return {r / 255.0, g / 255.0, b / 255.0}; }
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

using Colour_At = std::function<Rgb(double x, double y)>;
Colour_At flat(Rgb c) {
    return [c](double, double) { return c; };
}
// From `top` at row y0 to `bottom` at row y1.
Colour_At vertical(Rgb top, Rgb bottom, double y0, double y1) {
    return [=](double, double y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0, 1.0)); };
}

constexpr int samples = 5;

// Premultiplied RGBA in 0..1.
struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;
};

class Canvas {
public:
    Canvas(long width, long height) : w(width), h(height), pixels(static_cast<std::size_t>(width * height)) {}

    long width() const { return w; }
    long height() const { return h; }
    Pixel& at(long x, long y) { return pixels[static_cast<std::size_t>(y * w + x)]; }
    const Pixel& at(long x, long y) const { return pixels[static_cast<std::size_t>(y * w + x)]; }

    // The share of each pixel that the shape covers.
    std::vector<double> coverage(const Shape& s) const {
        std::vector<double> cover(pixels.size(), 0.0);
        const long x0 = std::max(0L, static_cast<long>(std::floor(s.box.x0)) - 1);
        const long y0 = std::max(0L, static_cast<long>(std::floor(s.box.y0)) - 1);
        const long x1 = std::min(w, static_cast<long>(std::ceil(s.box.x1)) + 1);
        const long y1 = std::min(h, static_cast<long>(std::ceil(s.box.y1)) + 1);
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                int hits = 0;
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i)
                        if (s.inside(static_cast<double>(x) + (i + 0.5) / samples,
                                     static_cast<double>(y) + (j + 0.5) / samples))
                            ++hits;
                cover[static_cast<std::size_t>(y * w + x)] = static_cast<double>(hits) / (samples * samples);
            }
        return cover;
    }

    // Lays the colour over the canvas through the coverage times opacity.
    void paint(const std::vector<double>& cover, const Colour_At& colour, double opacity) {
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const double k = cover[static_cast<std::size_t>(y * w + x)] * opacity;
                if (k <= 0.0) continue;
                const Rgb c = colour(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
                Pixel& p = at(x, y);
                p.r = c.r * k + p.r * (1.0 - k);
                p.g = c.g * k + p.g * (1.0 - k);
                p.b = c.b * k + p.b * (1.0 - k);
                p.a = k + p.a * (1.0 - k);
            }
    }
    void paint(const Shape& s, const Colour_At& colour, double opacity = 1.0) { paint(coverage(s), colour, opacity); }
    void paint(const Shape& s, Rgb colour, double opacity = 1.0) { paint(coverage(s), flat(colour), opacity); }

    // Lays another canvas of the same size over this one, at an opacity.
    void over(const Canvas& top, double opacity = 1.0) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& t = top.pixels[i];
            Pixel& p = pixels[i];
            const double k = t.a * opacity;
            p.r = t.r * opacity + p.r * (1.0 - k);
            p.g = t.g * opacity + p.g * (1.0 - k);
            p.b = t.b * opacity + p.b * (1.0 - k);
            p.a = k + p.a * (1.0 - k);
        }
    }

    std::vector<double> alpha() const {
        std::vector<double> a(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) a[i] = pixels[i].a;
        return a;
    }

    // The pixels as 8-bit RGBA with straight alpha.
    std::vector<Pixel_Rgba_8u> bytes() const {
        std::vector<Pixel_Rgba_8u> out(pixels.size());
        auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            if (p.a <= 0.0) {
                out[i] = Pixel_Rgba_8u::from_rgba(0, 0, 0, 0);
                continue;
            }
            out[i] = Pixel_Rgba_8u::from_rgba(byte(p.r / p.a), byte(p.g / p.a), byte(p.b / p.a), byte(p.a));
        }
        return out;
    }

    // Copies into a larger canvas with its top-left at (x, y).
    void copy_into(Canvas& target, long x, long y) const {
        for (long j = 0; j < h; ++j)
            for (long i = 0; i < w; ++i) target.at(x + i, y + j) = at(i, j);
    }

private:
    long w;
    long h;
    std::vector<Pixel> pixels;
};

// Three box passes of the given radius in each direction: a soft spread of
// a coverage map, for glows and shadows.
std::vector<double> blurred(std::vector<double> values, long w, long h, long radius) {
    std::vector<double> line;
    const double n = static_cast<double>(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (long y = 0; y < h; ++y) {
            line.assign(values.begin() + y * w, values.begin() + (y + 1) * w);
            for (long x = 0; x < w; ++x) {
                double sum = 0.0;
                for (long k = x - radius; k <= x + radius; ++k)
                    if (k >= 0 && k < w) sum += line[static_cast<std::size_t>(k)];
                values[static_cast<std::size_t>(y * w + x)] = sum / n;
            }
        }
        for (long x = 0; x < w; ++x) {
            line.resize(static_cast<std::size_t>(h));
            for (long y = 0; y < h; ++y) line[static_cast<std::size_t>(y)] = values[static_cast<std::size_t>(y * w + x)];
            for (long y = 0; y < h; ++y) {
                double sum = 0.0;
                for (long k = y - radius; k <= y + radius; ++k)
                    if (k >= 0 && k < h) sum += line[static_cast<std::size_t>(k)];
                values[static_cast<std::size_t>(y * w + x)] = sum / n;
            }
        }
    }
    return values;
}

std::vector<double> scaled(std::vector<double> values, double factor) {
    for (double& v : values) v = std::min(1.0, v * factor);
    return values;
}

// ---------------------------------------------------------------- palette

const Rgb icon_light = grey(228);
const Rgb icon_lit = rgb(255, 206, 92);
const Rgb outline_dark = grey(38);
const Rgb amber = rgb(255, 170, 30);
const Rgb handle_amber = rgb(255, 179, 0);

// ---------------------------------------------------------------- icons

// An icon made of shapes painted in turn, each with a dark outline: the
// outline of a later part cuts across the earlier ones, which keeps touching
// parts (fingers, say) apart.
struct Part {
    Shape fill;
    Shape outline; // the fill grown by the outline's width
};

Part part(Shape fill, Shape outline) { return {std::move(fill), std::move(outline)}; }

std::vector<Part> icon_edit() {
    const std::vector<P> outline{{0, 0}, {0, 14.2}, {3.4, 11}, {5.9, 16.4}, {8.4, 15.3}, {5.9, 10}, {10.3, 10}};
    std::vector<P> at;
    for (const P& p : outline) at.push_back({p.x - 4.6, p.y - 8.4});
    std::vector<P> closed = at;
    closed.push_back(at[0]);
    return {part(polygon(at), unite({polygon(at), polyline(closed, 1.0)}))};
}

std::vector<Part> icon_pan() {
    std::vector<Part> parts;
    // Palm, thumb, then the fingers from the little one inward.
    const Shape palm = round_rect(-5.4, -1.5, 5.6, 8.2, 3.2);
    parts.push_back(part(palm, round_rect(-6.3, -2.4, 6.5, 9.1, 4.1)));
    parts.push_back(part(capsule({-4.6, 4.0}, {-8.2, -0.6}, 1.35), capsule({-4.6, 4.0}, {-8.2, -0.6}, 2.25)));
    const double xs[4] = {4.4, 1.55, -1.3, -4.1};
    const double tops[4] = {-3.8, -7.2, -7.9, -6.0};
    for (int i = 0; i < 4; ++i) {
        const P a{xs[i], 1.0}, b{xs[i], tops[i]};
        parts.push_back(part(capsule(a, b, 1.3), capsule(a, b, 2.15)));
    }
    // The palm again over the fingers' roots, without a new outline there.
    parts.push_back(part(round_rect(-4.6, 0.2, 4.8, 7.4, 2.6), rect(0, 0, -1, -1)));
    return parts;
}

std::vector<Part> icon_zoom() {
    const P lens{-1.6, -1.6};
    const P h0{2.6, 2.6}, h1{7.0, 7.0};
    return {part(capsule(h0, h1, 1.9), capsule(h0, h1, 2.8)), part(ring(lens, 3.9, 6.2), ring(lens, 3.0, 7.1))};
}

// A ring arrow turning counter-clockwise with its head at the top right.
Shape circular_arrow(P c, double r, double half_width) {
    const P from{0.2588, -0.9659}; // the tail, just right of the top
    const P to{0.9962, 0.0872};    // the head's base, on the right
    const Shape band = arc(c, r - half_width, r + half_width, to, from);
    const P base{c.x + r * to.x, c.y + r * to.y};
    // The head points up along the ring's tangent at its base.
    const double hw = half_width + 2.5;
    const Shape head = polygon({{base.x - hw, base.y + 0.3}, {base.x + hw, base.y + 0.3}, {base.x - 0.3, base.y - 4.6}});
    return unite({band, head});
}

// The curve with a ring arrow around it: back to the default curve.
std::vector<Part> icon_reset_curve() {
    const P c{0, 0.4};
    const P a{-2.9, 3.1}, b{-0.5, 3.4}, d{0.5, -2.4}, e{2.9, -2.1};
    return {part(circular_arrow(c, 7.0, 0.95), circular_arrow(c, 7.0, 1.85)),
            part(bezier(a, b, d, e, 0.85), bezier(a, b, d, e, 1.75))};
}

std::vector<Part> icon_reset_view() {
    // A house: the default place of the view.
    const std::vector<P> roof{{-8.4, -0.2}, {0, -8.6}, {8.4, -0.2}};
    const Shape roof_stroke = polyline(roof, 1.2);
    const Shape body = subtract(rect(-5.2, -1.6, 5.2, 7.6), rect(-1.6, 2.6, 1.6, 8));
    return {part(body, subtract(rect(-6.1, -2.5, 6.1, 8.5), rect(-0.7, 3.5, 0.7, 9))),
            part(roof_stroke, polyline(roof, 2.1))};
}

std::vector<Part> icon_fit_view() {
    std::vector<Part> parts;
    const double e = 7.6, arm = 4.2;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            const P corner{sx * e, sy * e};
            const std::vector<P> bracket{{corner.x, corner.y - sy * arm}, corner, {corner.x - sx * arm, corner.y}};
            parts.push_back(part(polyline(bracket, 0.85), polyline(bracket, 1.75)));
        }
    const Shape s = bezier({-4.2, 3.8}, {-0.5, 4.2}, {0.5, -4.2}, {4.2, -3.8}, 0.85);
    parts.push_back(part(s, bezier({-4.2, 3.8}, {-0.5, 4.2}, {0.5, -4.2}, {4.2, -3.8}, 1.75)));
    return parts;
}

std::vector<Part> icon_invert() {
    const P c{0, 0};
    const Shape half = intersect(disc(c, 5.6), rect(0, -8, 8, 8));
    return {part(ring(c, 6.2, 7.6), ring(c, 5.3, 8.5)), part(half, rect(0, 0, -1, -1))};
}

std::vector<Part> icon_histogram() {
    std::vector<Part> parts;
    const double heights[6] = {4.5, 9.0, 14.0, 11.5, 7.0, 3.5};
    for (int i = 0; i < 6; ++i) {
        const double x0 = -8.0 + i * 2.75;
        parts.push_back(part(rect(x0, 7.4 - heights[i], x0 + 2.0, 7.4), rect(x0 - 0.9, 6.5 - heights[i], x0 + 2.9, 8.3)));
    }
    return parts;
}

// Two chain links side by side, overlapping; apart and with a crack when
// broken.
std::vector<Part> icon_link(bool broken, double scale) {
    const double gap = broken ? 2.4 : 0.0;
    const double w = 5.4 * scale, hh = 3.0 * scale, t = 0.8 * scale + 0.15;
    auto link = [&](double cx) {
        const Shape outer = round_rect(cx - w, -hh, cx + w, hh, hh);
        const Shape inner = round_rect(cx - w + 2 * t, -hh + 2 * t, cx + w - 2 * t, hh - 2 * t, hh - 2 * t);
        const Shape grown_outer = round_rect(cx - w - 0.9, -hh - 0.9, cx + w + 0.9, hh + 0.9, hh + 0.9);
        const Shape shrunk_inner =
            round_rect(cx - w + 2 * t + 0.9, -hh + 2 * t + 0.9, cx + w - 2 * t - 0.9, hh - 2 * t - 0.9, hh - 2 * t - 0.9);
        return part(subtract(outer, inner), subtract(grown_outer, shrunk_inner));
    };
    const double offset = 3.4 * scale + gap;
    std::vector<Part> parts{link(-offset), link(offset)};
    if (broken) {
        for (int s : {-1, 1}) {
            const P a{-0.4 * s, s * (hh + 0.6)}, b{-1.6 * s, s * (hh + 2.8)};
            parts.push_back(part(capsule(a, b, 0.6), capsule(a, b, 1.4)));
        }
    } else {
        // The left link passes over the right one at the top.
        const double cx = -offset;
        const Shape outer = round_rect(cx - w, -hh, cx + w, hh, hh);
        const Shape inner = round_rect(cx - w + 2 * t, -hh + 2 * t, cx + w - 2 * t, hh - 2 * t, hh - 2 * t);
        parts.push_back(part(intersect(subtract(outer, inner), rect(0, -hh - 1, w, 0)), rect(0, 0, -1, -1)));
    }
    return parts;
}

std::vector<Part> icon_lock(bool closed) {
    std::vector<Part> parts;
    const double lift = closed ? 0.0 : 2.4;
    Shape shackle = subtract(round_rect(2.6, 3.2 - lift, 11.4, 13.8 - lift, 4.4),
                             round_rect(4.4, 5.0 - lift, 9.6, 14.3 - lift, 2.6));
    Shape shackle_outline = subtract(round_rect(1.7, 2.3 - lift, 12.3, 13.8 - lift, 5.3),
                                     round_rect(5.3, 5.9 - lift, 8.7, 14.3 - lift, 1.7));
    if (!closed) { // the left leg is out of the body
        shackle = subtract(shackle, rect(0, 8.4 - lift, 7.0, 22));
        shackle_outline = subtract(shackle_outline, rect(0, 9.3 - lift, 7.0, 22));
    }
    parts.push_back(part(shackle, shackle_outline));
    const Shape body = subtract(round_rect(1.4, 11.0, 12.6, 21.0, 1.8), unite({disc({7.0, 15.0}, 1.25), rect(6.45, 15.0, 7.55, 18.2)}));
    parts.push_back(part(body, round_rect(0.5, 10.1, 13.5, 21.9, 2.7)));
    return parts;
}

// The mode icons in their 24 x 19 button, for the in side: the point near
// the link at the right, the segment arriving from the left.
enum class Mode_Icon { smooth, linear, manual };

void draw_mode_icon(Canvas& canvas, Mode_Icon mode, bool out, bool lit) {
    const P node{17.6, 9.5};
    const P knob_at{7.6, 4.1};
    // The segment into the point, and a faint stub of the next one, so that
    // a smooth point shows an unbroken tangent and a linear one a corner.
    Shape segment = mode == Mode_Icon::smooth ? bezier({2.0, 17.2}, {11.8, 17.2}, {9.6, node.y}, node, 0.8)
                    : mode == Mode_Icon::linear ? capsule({2.6, 17.0}, node, 0.8)
                                                : bezier({2.0, 17.2}, {6.0, 17.0}, {9.4, 7.2}, node, 0.8);
    Shape stub = capsule(node, {23.2, node.y}, 0.7);
    Shape node_disc = disc(node, 2.5);
    Shape node_ring = disc(node, 3.4);
    Shape handle = capsule(node, knob_at, 0.55);
    Shape knob = disc(knob_at, 1.7);
    Shape knob_ring = disc(knob_at, 2.5);
    if (out) {
        segment = mirrored(std::move(segment), 12.0);
        stub = mirrored(std::move(stub), 12.0);
        node_disc = mirrored(std::move(node_disc), 12.0);
        node_ring = mirrored(std::move(node_ring), 12.0);
        handle = mirrored(std::move(handle), 12.0);
        knob = mirrored(std::move(knob), 12.0);
        knob_ring = mirrored(std::move(knob_ring), 12.0);
    }
    if (lit) canvas.paint(round_rect(0.6, 0.6, 23.4, 18.4, 3.6), amber, 0.42);
    const Rgb stroke = lit ? rgb(255, 238, 196) : grey(222);
    canvas.paint(stub, stroke, 0.4);
    canvas.paint(moved(segment, 0, 0.8), outline_dark, 0.45);
    canvas.paint(segment, stroke);
    if (mode == Mode_Icon::manual) {
        canvas.paint(moved(handle, 0, 0.8), outline_dark, 0.45);
        canvas.paint(handle, handle_amber);
        canvas.paint(knob_ring, outline_dark, 0.7);
        canvas.paint(knob, handle_amber);
    }
    canvas.paint(node_ring, outline_dark, 0.85);
    canvas.paint(node_disc, lit ? rgb(255, 250, 236) : grey(240));
}

// ---------------------------------------------------------------- buttons

// The round tool button under an icon, centred on the part of the cell
// that the tool column shows.
constexpr P button_centre{23.5, 24.0};
constexpr double button_radius = 12.0;

void draw_round_button(Canvas& cell, bool lit) {
    const Shape body = disc(button_centre, button_radius);
    if (lit) {
        // The glow must stay below row 8, where the tool column's view of the cell starts.
        const std::vector<double> glow =
            scaled(blurred(cell.coverage(disc(button_centre, button_radius + 0.5)), cell.width(), cell.height(), 1), 1.8);
        cell.paint(glow, flat(amber), 0.9);
    }
    // A soft shadow below, the body lit from above, a dark rim, a light lip.
    cell.paint(scaled(blurred(cell.coverage(moved(body, 0, 1.2)), cell.width(), cell.height(), 1), 1.0),
               flat(grey(20)), lit ? 0.25 : 0.45);
    const double top = button_centre.y - button_radius, bottom = button_centre.y + button_radius;
    cell.paint(body, vertical(lit ? grey(150) : grey(134), lit ? grey(112) : grey(98), top, bottom));
    cell.paint(ring(button_centre, button_radius - 1.0, button_radius), lit ? rgb(120, 82, 20) : grey(62), 0.9);
    cell.paint(intersect(ring(button_centre, button_radius - 2.0, button_radius - 1.0), rect(0, 0, 48, button_centre.y - 4)),
               grey(190), 0.35);
}

void draw_icon(Canvas& cell, const std::vector<Part>& parts, P at, bool lit, bool shadow_below = true,
               double scale = 1.0) {
    Canvas icon(cell.width(), cell.height());
    for (const Part& p : parts) {
        icon.paint(moved(scaled_shape(p.outline, scale), at.x, at.y), outline_dark, 0.78);
        icon.paint(moved(scaled_shape(p.fill, scale), at.x, at.y), lit ? icon_lit : icon_light);
    }
    if (!shadow_below) {
        cell.over(icon);
        return;
    }
    // A faint drop shadow keeps light icons legible on light grounds.
    Canvas shadow(cell.width(), cell.height());
    shadow.paint(scaled(blurred(icon.alpha(), cell.width(), cell.height(), 1), 1.0), flat(grey(0)), 0.35);
    Canvas shifted(cell.width(), cell.height());
    for (long y = 1; y < cell.height(); ++y)
        for (long x = 0; x < cell.width(); ++x) shifted.at(x, y) = shadow.at(x, y - 1);
    cell.over(shifted);
    cell.over(icon);
}

void draw_knob(Canvas& cell, bool horizontal) {
    // Vertical slider: 18 x 13, wide; horizontal slider: 13 x 29, tall.
    const double w = horizontal ? 13.0 : 18.0, h = horizontal ? 29.0 : 13.0;
    const Shape outer = round_rect(0.4, 0.4, w - 0.4, h - 0.4, 3.2);
    const Shape inner = round_rect(1.4, 1.4, w - 1.4, h - 1.4, 2.3);
    cell.paint(outer, grey(34), 0.95);
    cell.paint(inner, horizontal ? Colour_At([&](double x, double) { return mix(grey(226), grey(176), x / w); })
                                 : vertical(grey(226), grey(176), 0, h));
    for (int k = -1; k <= 1; ++k) {
        const double c = (horizontal ? h : w) / 2.0 + k * 2.6;
        const Shape grip = horizontal ? rect(3.5, c - 0.5, w - 3.5, c + 0.5) : rect(c - 0.5, 3.2, c + 0.5, h - 3.2);
        cell.paint(grip, grey(96), 0.9);
    }
}

void draw_cell(Canvas& cell, Sheet_Cell which, bool lit) {
    auto round_icon = [&](const std::vector<Part>& parts) {
        draw_round_button(cell, lit);
        draw_icon(cell, parts, button_centre, lit, true, 0.9);
    };
    switch (which) {
    case Cell_Blank: draw_round_button(cell, lit); break;
    case Cell_Edit: round_icon(icon_edit()); break;
    case Cell_Pan: round_icon(icon_pan()); break;
    case Cell_Zoom: round_icon(icon_zoom()); break;
    case Cell_Reset_Curve: round_icon(icon_reset_curve()); break;
    case Cell_Reset_View: round_icon(icon_reset_view()); break;
    case Cell_Fit_View: round_icon(icon_fit_view()); break;
    case Cell_Invert: round_icon(icon_invert()); break;
    case Cell_Histogram: round_icon(icon_histogram()); break;
    case Cell_Lock: draw_icon(cell, icon_lock(lit), {0, 0}, lit, false); break; // keeps to its 14 x 22 corner
    case Cell_Link: draw_icon(cell, icon_link(false, 1.0), {12, 9.5}, lit); break;
    case Cell_In_Smooth: draw_mode_icon(cell, Mode_Icon::smooth, false, lit); break;
    case Cell_In_Linear: draw_mode_icon(cell, Mode_Icon::linear, false, lit); break;
    case Cell_In_Manual: draw_mode_icon(cell, Mode_Icon::manual, false, lit); break;
    case Cell_Out_Manual: draw_mode_icon(cell, Mode_Icon::manual, true, lit); break;
    case Cell_Out_Linear: draw_mode_icon(cell, Mode_Icon::linear, true, lit); break;
    case Cell_Out_Smooth: draw_mode_icon(cell, Mode_Icon::smooth, true, lit); break;
    case Cell_Knob_Vertical: draw_knob(cell, false); break;
    case Cell_Knob_Horizontal: draw_knob(cell, true); break;
    }
}

Canvas make_sheet(bool lit) {
    Canvas sheet(sheet_cell_size, sheet_cell_size * sheet_cell_count);
    for (std::int32_t c = 0; c < sheet_cell_count; ++c) {
        Canvas cell(sheet_cell_size, sheet_cell_size);
        draw_cell(cell, static_cast<Sheet_Cell>(c), lit);
        cell.copy_into(sheet, 0, c * sheet_cell_size);
    }
    return sheet;
}

// ---------------------------------------------------------------- toolbar

// The left edges of the six mode buttons in the toolbar, in their order
// from the left; the link sits between the third and the fourth.
constexpr double mode_button_x[6] = {12, 41, 72, 121, 146, 177};

Canvas make_toolbar(bool linked) {
    Canvas bar(214, 40);
    const Shape base = round_rect(1.0, 4.0, 213.0, 35.0, 9.0);
    bar.paint(scaled(blurred(bar.coverage(moved(base, 0, 1.5)), 214, 40, 1), 1.0), flat(grey(20)), 0.35);
    bar.paint(base, vertical(grey(108), grey(90), 4, 35));
    bar.paint(subtract(base, round_rect(2.0, 5.0, 212.0, 34.0, 8.0)), grey(60), 0.8);
    bar.paint(intersect(subtract(round_rect(2.0, 5.0, 212.0, 34.0, 8.0), round_rect(2.0, 6.0, 212.0, 34.0, 8.0)),
                        rect(0, 0, 214, 12)),
              grey(150), 0.4);
    auto well = [&](double x0, double x1) {
        const Shape w = round_rect(x0, 10.2, x1, 28.8, 3.6);
        bar.paint(w, grey(80));
        bar.paint(subtract(w, moved(w, 0, 1.0)), grey(48), 0.8);
        bar.paint(subtract(w, moved(w, 0, -1.0)), grey(128), 0.5);
    };
    for (double x : mode_button_x) well(x + 0.4, x + 23.6);
    well(98.4, 115.6);
    Canvas symbol(214, 40);
    const P centre{107.0, 19.5};
    if (linked) {
        const std::vector<Part> parts = icon_link(false, 0.9);
        Canvas icon(214, 40);
        for (const Part& p : parts) {
            icon.paint(moved(p.outline, centre.x, centre.y), outline_dark, 0.8);
            icon.paint(moved(p.fill, centre.x, centre.y), icon_lit);
        }
        bar.paint(scaled(blurred(icon.alpha(), 214, 40, 2), 1.4), flat(amber), 0.6);
        bar.over(icon);
    } else {
        const std::vector<Part> parts = icon_link(true, 0.7);
        for (const Part& p : parts) {
            bar.paint(moved(p.outline, centre.x, centre.y), outline_dark, 0.6);
            bar.paint(moved(p.fill, centre.x, centre.y), grey(168));
        }
    }
    return bar;
}

// ---------------------------------------------------------------- masks

std::vector<std::uint8_t> mask_bytes(const std::vector<double>& cover) {
    std::vector<std::uint8_t> out(cover.size());
    for (std::size_t i = 0; i < cover.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::clamp(cover[i] * 255.0 + 0.5, 0.0, 255.0));
    return out;
}

std::vector<std::uint8_t> make_tool_column_mask() {
    Canvas c(39, 105);
    return mask_bytes(c.coverage(round_rect(0.5, 0.5, 38.5, 104.5, 8.0)));
}

// The panel's corner: a crisp rounded edge at the top and left, softened
// toward the right and bottom where the box fades out over a few pixels.
std::vector<std::uint8_t> make_panel_frame_mask() {
    Canvas c(30, 28);
    const Shape box = round_rect(1.0, 1.0, 24.0, 22.0, 7.0);
    const std::vector<double> crisp = c.coverage(box);
    // The fade ends before the last column and row, which stay clear.
    const std::vector<double> soft = blurred(c.coverage(moved(box, 1.0, 1.0)), 30, 28, 1);
    std::vector<double> cover(crisp.size());
    for (long y = 0; y < 28; ++y)
        for (long x = 0; x < 30; ++x) {
            const auto i = static_cast<std::size_t>(y * 30 + x);
            // Only the far parts fade; the near edges stay crisp.
            const bool far = (x >= 12 || y >= 12) && x >= 1 && y >= 1;
            cover[i] = far ? std::max(crisp[i], 0.55 * soft[i]) : crisp[i];
        }
    return mask_bytes(cover);
}

Canvas make_graph_frame() {
    Canvas c(11, 11);
    const P centre{5.5, 5.5};
    c.paint(ring(centre, 3.5, 4.5), [&](double x, double y) {
        const double t = std::clamp(((x - centre.x) + (y - centre.y)) / 8.0 + 0.5, 0.0, 1.0);
        return mix(grey(158), grey(35), t);
    });
    return c;
}

// ---------------------------------------------------------------- storage

Rgba_Image image_view(const std::vector<Pixel_Rgba_8u>& pixels, std::int64_t width, std::int64_t height) {
    Rgba_Image view;
    view.width = width;
    view.height = height;
    view.data = const_cast<Pixel_Rgba_8u*>(pixels.data());
    view.row_bytes = width * 4;
    return view;
}

Mask mask_view(const std::vector<std::uint8_t>& values, std::int64_t width, std::int64_t height, std::int64_t origin_y) {
    Mask view;
    view.width = width;
    view.height = height;
    view.origin_y = origin_y;
    view.data = const_cast<std::uint8_t*>(values.data());
    view.row_bytes = width;
    return view;
}

// The one copy of the pixels and the views through which the widgets read
// them; nothing writes to them once they are made.
struct Artwork {
    std::vector<Pixel_Rgba_8u> normal = make_sheet(false).bytes();
    std::vector<Pixel_Rgba_8u> highlight = make_sheet(true).bytes();
    std::vector<std::uint8_t> tool_column = make_tool_column_mask();
    std::vector<std::uint8_t> panel_frame = make_panel_frame_mask();
    std::vector<Pixel_Rgba_8u> linked = make_toolbar(true).bytes();
    std::vector<Pixel_Rgba_8u> unlinked = make_toolbar(false).bytes();
    std::vector<Pixel_Rgba_8u> frame = make_graph_frame().bytes();

    Rgba_Image normal_view = image_view(normal, sheet_cell_size, sheet_cell_size * sheet_cell_count);
    Rgba_Image highlight_view = image_view(highlight, sheet_cell_size, sheet_cell_size * sheet_cell_count);
    Mask tool_column_view = mask_view(tool_column, 39, 105, -2);
    Mask panel_frame_view = mask_view(panel_frame, 30, 28, 0);
    Rgba_Image linked_view = image_view(linked, 214, 40);
    Rgba_Image unlinked_view = image_view(unlinked, 214, 40);
    Rgba_Image frame_view = image_view(frame, 11, 11);
};

const Artwork& artwork() {
    static const Artwork art;
    return art;
}

} // namespace

const Rgba_Image& sheet_normal() { return artwork().normal_view; }
const Rgba_Image& sheet_highlight() { return artwork().highlight_view; }
const Mask& mask_tool_column() { return artwork().tool_column_view; }
const Mask& mask_panel_frame() { return artwork().panel_frame_view; }
const Rgba_Image& toolbar_linked() { return artwork().linked_view; }
const Rgba_Image& toolbar_unlinked() { return artwork().unlinked_view; }
const Rgba_Image& graph_frame_image() { return artwork().frame_view; }

Rgba_Image sub_image(Rgba_Image image, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    Rgba_Image view = image;
    view.data = image.row(y) + x;
    view.width = width;
    view.height = height;
    view.origin_x = 0;
    view.origin_y = 0;
    return view;
}

Rgba_Image sheet_cell(Rgba_Image sheet, Sheet_Cell cell) {
    return sub_image(sheet, 0, cell * sheet_cell_size, sheet_cell_size, sheet_cell_size);
}

Rgba_Image tool_button_image(Rgba_Image sheet, Sheet_Cell cell) {
    return sub_image(sheet, 4, cell * sheet_cell_size + 8, 44, 40);
}

Rgba_Image knob_vertical() { return sub_image(sheet_normal(), 0, Cell_Knob_Vertical * sheet_cell_size, 18, 13); }

Rgba_Image knob_horizontal() { return sub_image(sheet_normal(), 0, Cell_Knob_Horizontal * sheet_cell_size, 13, 29); }

} // namespace qd::gui
