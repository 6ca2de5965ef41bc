#include "TalkButtonCanvas.h"

#include <array>
#include <cmath>
#include <numbers>

namespace ParvoxKit {

namespace {

constexpr int lutSteps = 4;      // radial tables: a quarter pixel a step
// Angular table: 2.8° a step, about one 8-bit level of the sweep's colour; the core is drawn
// again only when the sweep has turned a step.
constexpr int sweepSteps = 128;
constexpr int paperShift = 1;    // coverage of paper over the core in steps of 2/255
constexpr int paperSteps = 48;   // highlight ⊕ rim ≤ 84/255
constexpr int squareShift = 4;   // the highlight's table: 16 px² a step
constexpr quint8 notCore = 0xff; // noted paper: the core does not cover the pixel
constexpr quint8 coreEdge = 0xfe; // noted paper: the core covers it in part

// Premultiplied ARGB arithmetic, 8 bits a channel.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

inline quint32 over(quint32 src, quint32 dst)
{
    return src + byteMul(dst, 255 - (src >> 24));
}

struct Rgba {
    float r, g, b, a;
    explicit Rgba(const QColor& c) : r(c.redF()), g(c.greenF()), b(c.blueF()), a(c.alphaF()) {}
    Rgba(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

inline quint32 pack(const Rgba& c, double alpha)
{
    const float a = std::clamp(float(c.a * alpha), 0.0f, 1.0f);
    const float k = a * 255;
    return (quint32(a * 255 + 0.5f) << 24) | (quint32(std::clamp(c.r, 0.0f, 1.0f) * k + 0.5f) << 16)
        | (quint32(std::clamp(c.g, 0.0f, 1.0f) * k + 0.5f) << 8) | quint32(std::clamp(c.b, 0.0f, 1.0f) * k + 0.5f);
}

inline Rgba mix(const Rgba& x, const Rgba& y, float p)
{
    return {x.r + (y.r - x.r) * p, x.g + (y.g - x.g) * p, x.b + (y.b - x.b) * p, x.a + (y.a - x.a) * p};
}

inline quint32 premultiplied(const QColor& c, double alpha)
{
    const double a = std::clamp(c.alphaF() * alpha, 0.0, 1.0);
    const auto channel = [a](double v) { return quint32(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    return (quint32(std::lround(a * 255)) << 24) | (channel(c.redF()) << 16) | (channel(c.greenF()) << 8)
        | channel(c.blueF());
}

inline quint32 scaled(quint32 color, double alpha)
{
    return byteMul(color, quint32(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5));
}

// ½·erfc(u/√2), the coverage of a blurred edge u standard deviations outside it, tabulated
// once over −5…5 and interpolated.
inline double edgeProfile(double u)
{
    constexpr int steps = 1024;
    static const std::array<float, steps + 1> table = [] {
        std::array<float, steps + 1> t{};
        for (int i = 0; i <= steps; ++i)
            t[size_t(i)] = float(0.5 * std::erfc((i * 10.0 / steps - 5) / std::numbers::sqrt2));
        return t;
    }();
    const double x = (u + 5) * steps / 10;
    if (x <= 0)
        return 1;
    if (x >= steps)
        return 0;
    const int i = int(x);
    const double w = x - i;
    return table[size_t(i)] * (1 - w) + table[size_t(i) + 1] * w;
}

inline double blurredEdge(double outside, double sigma)
{
    if (sigma <= 0)
        return std::clamp(0.5 - outside, 0.0, 1.0);
    return edgeProfile(outside / sigma);
}

// Coverage of a line of the given width centred at distance 0, for a pixel at distance d.
inline double lineCover(double d, double width)
{
    return std::clamp(width / 2 + 0.5 - std::abs(d), 0.0, 1.0);
}


// Distance from a pixel to a round-capped arc's middle line, and where along the arc (0…1) the
// nearest point lies.
struct ArcHit {
    double distance;
    double along;
};

struct ArcGeometry {
    double radius, startTurn, spanTurn;
    double startX, startY, endX, endY; // the two ends, about the centre

    ArcGeometry(double r, double start, double span) : radius(r), startTurn(start), spanTurn(span)
    {
        const double a0 = 2 * std::numbers::pi * start, a1 = 2 * std::numbers::pi * (start + span);
        startX = r * std::cos(a0);
        startY = r * std::sin(a0);
        endX = r * std::cos(a1);
        endY = r * std::sin(a1);
    }

    // Beyond reach (device pixels) of the arc, in turns past either end: nothing to draw.
    bool outOfReach(double turn, double reachTurns) const
    {
        double rel = turn - startTurn;
        rel -= std::floor(rel);
        return rel > spanTurn + reachTurns && rel < 1 - reachTurns;
    }

    ArcHit hit(double dx, double dy, double d, double turn) const
    {
        double rel = turn - startTurn;
        rel -= std::floor(rel);
        if (rel <= spanTurn)
            return {d - radius, spanTurn > 0 ? rel / spanTurn : 0};
        const double toEnd = std::hypot(endX - dx, endY - dy), toStart = std::hypot(startX - dx, startY - dy);
        return toEnd < toStart ? ArcHit{toEnd, 1} : ArcHit{toStart, 0};
    }
};

// The same numbers whether kept in the map or worked out again: the frames that redraw only
// what changed work them out where the map would cost a cache miss.
inline TalkButtonCanvas::Steps stepsAt(int x, int y, double centre, float shadowOffset)
{
    const float dx = float(x + 0.5 - centre), dy = float(y + 0.5 - centre), sy = dy - shadowOffset;
    const float ring = std::sqrt(dx * dx + dy * dy) * lutSteps, shadow = std::sqrt(dx * dx + sy * sy) * lutSteps;
    return {quint16(std::min(ring, 65535.0f)), quint16(std::min(shadow, 65535.0f))};
}

} // namespace

void TalkButtonCanvas::prepare(const Still& s)
{
    // Called before m_still takes s: the maps stay while the geometry does.
    if (s.pixels == m_still.pixels && s.dpr == m_still.dpr && s.shadowOffsetY == m_still.shadowOffsetY)
        return;
    const int pixels = s.pixels;
    const int halfWidth = (pixels + 1) / 2;
    const double shadowOffset = s.shadowOffsetY * s.dpr;
    m_image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(s.dpr);
    const size_t count = size_t(pixels) * pixels;
    m_distance.resize(count);
    m_angle.resize(count);
    m_coreAngle.resize(count);
    m_steps.resize(size_t(pixels) * halfWidth);
    const double c = pixels / 2.0;
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            const size_t i = size_t(y) * pixels + x;
            m_distance[i] = float(std::sqrt(dx * dx + dy * dy));
            double turn = std::atan2(dy, dx) / (2 * std::numbers::pi); // y grows downwards: clockwise
            if (turn < 0)
                turn += 1;
            m_angle[i] = quint16(std::lround(turn * 65536) & 0xffff);
            m_coreAngle[i] = quint8(m_angle[i] >> 9);
            if (x < halfWidth)
                m_steps[size_t(y) * halfWidth + x] = stepsAt(x, y, c, float(shadowOffset));
        }
    }
}

TalkButtonCanvas::Still TalkButtonCanvas::stillOf(const TalkButtonFrame& f, int pixels, qreal dpr)
{
    const QRgb backdrop = f.backdrop.isValid() ? f.backdrop.rgba() | 0xff000000 : 0;
    return {pixels, dpr, f.glowRadius, f.glowSigma, f.glowAlpha, f.shadowRadius, f.shadowSigma, f.shadowAlpha,
            f.shadowOffsetY, f.coreRadius, f.coreScale, f.highlightRadius, f.highlightAlpha, f.rimAlpha,
            f.phase.rgba(), f.tail.rgba(), f.paper.rgba(), backdrop};
}

void TalkButtonCanvas::prepareStill(const Still& s)
{
    const int pixels = s.pixels;
    const qreal dpr = s.dpr;
    const double c = pixels / 2.0;
    const size_t lutSize = size_t(std::ceil((c * std::numbers::sqrt2 + 2) * lutSteps)) + 2;
    auto byte = [](double a) { return quint8(std::clamp(a, 0.0, 1.0) * 255 + 0.5); };

    // Radial tables: coverage at each distance from the centre.
    m_glow.resize(lutSize);
    m_glowAlpha.resize(lutSize);
    m_coreCover.resize(lutSize);
    m_rimAlpha.resize(lutSize);
    const double coreR = s.coreRadius * dpr;
    const double rimWidth = s.coreScale * dpr;
    const double glowR = s.glowRadius * dpr, glowSigma = s.glowSigma * dpr;
    for (size_t k = 0; k < lutSize; ++k) {
        const double d = double(k) / lutSteps;
        m_glow[k] = d - glowR > 4 * glowSigma ? 0 : s.glowAlpha * blurredEdge(d - glowR, glowSigma);
        m_glowAlpha[k] = byte(m_glow[k]);
        m_coreCover[k] = byte(coreR - d + 0.5);
        m_rimAlpha[k] = byte(s.rimAlpha * lineCover(d - (coreR - rimWidth / 2), rimWidth));
    }
    const double shadowExtent = (s.shadowRadius + 4 * s.shadowSigma) * dpr;
    m_shadowAlpha.assign(size_t(std::ceil(shadowExtent * lutSteps)) + 2, 0);
    for (size_t k = 0; k < m_shadowAlpha.size(); ++k)
        m_shadowAlpha[k] = byte(s.shadowAlpha * blurredEdge(double(k) / lutSteps - s.shadowRadius * dpr, s.shadowSigma * dpr));

    // The highlight by squared distance from its centre (the core's top-leading corner), in
    // steps of 16 px²: under a tenth of a pixel where it shows, and no square root per pixel.
    m_highlightOrigin = c - coreR;
    const double highlightR = std::max(1e-6, s.highlightRadius * dpr);
    m_highlight.resize((size_t(highlightR * highlightR) >> squareShift) + 1);
    for (size_t q = 0; q < m_highlight.size(); ++q)
        m_highlight[q] = byte(s.highlightAlpha * (1 - std::sqrt(double(q << squareShift) + 8) / highlightR));

    // Colours by coverage, and the core's colour: the angular sweep (phase colour, tail halfway
    // round, phase again) with paper over it. On a backdrop the layers below the core are laid
    // over it already, and every pixel is opaque.
    if (s.phase != m_still.phase || s.tail != m_still.tail || s.paper != m_still.paper || s.backdrop != m_still.backdrop
        || m_phaseBy.empty()) {
        const Rgba phase(QColor::fromRgba(s.phase)), tail(QColor::fromRgba(s.tail)), paperColor(QColor::fromRgba(s.paper));
        const quint32 backdrop = s.backdrop ? premultiplied(QColor::fromRgba(s.backdrop), 1) : 0;
        m_phaseBy.resize(256);
        for (int a = 0; a < 256; ++a)
            m_phaseBy[size_t(a)] = over(pack(phase, a / 255.0), backdrop);
        m_coreLook.resize(size_t(sweepSteps) * paperSteps);
        for (int i = 0; i < sweepSteps; ++i) {
            const double u = double(i) / sweepSteps;
            const quint32 sweep = pack(u < 0.5 ? mix(phase, tail, float(2 * u)) : mix(tail, phase, float(2 * u - 1)), 1);
            for (int pa = 0; pa < paperSteps; ++pa)
                m_coreLook[size_t(i) * paperSteps + pa] = pa ? over(pack(paperColor, (pa << paperShift) / 255.0), sweep) : sweep;
        }
    }
    m_image.reinterpretAsFormat(s.backdrop ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    m_corePaper.assign(size_t(pixels) * pixels, notCore);
    m_still = s;
}

// What the passes share to work a pixel out: the tables made for the still layers and the
// rings' coverage of this frame, and where the core and its highlight lie.
struct TalkButtonCanvas::Shader {
    int pixels, halfWidth;
    double c;           // the centre, device pixels from the top-left corner
    double coreReach;   // beyond it from the centre, the core covers nothing
    float shadowOffset; // device pixels
    int sweepOffset;    // the sweep's turn, in angular steps
    double highlightOrigin;
    const quint32* phaseBy;
    const quint32* coreLook;
    const Steps* steps;
    const quint8* coreAngle;
    const quint8* belowAlpha;
    const quint8* shadowAlpha;
    size_t shadowSize;
    const quint8* coreCover;
    const quint8* rimAlpha;
    const quint8* highlight;
    size_t highlightSize;
    quint8* corePaper;

    // A pixel below the core: glow and rings, then the core's shadow, in the phase colour.
    __attribute__((always_inline)) quint32 backgroundAt(Steps st) const
    {
        const quint32 a = belowAlpha[st.ring];
        const quint32 s = st.shadow < shadowSize ? shadowAlpha[st.shadow] : 0;
        return phaseBy[a + s - (a * s + 127) / 255];
    }
    // h: the pixel's index in the half-width maps (its mirror image's, right of the middle).
    __attribute__((always_inline)) quint32 background(size_t h) const { return backgroundAt(steps[h]); }
    __attribute__((always_inline)) size_t mirrored(size_t halfRow, int x) const
    {
        return halfRow + size_t(x < halfWidth ? x : pixels - 1 - x);
    }
    __attribute__((always_inline)) quint32 sweep(size_t i, quint32 paper) const
    {
        return coreLook[size_t((coreAngle[i] - sweepOffset) & (sweepSteps - 1)) * paperSteps + paper];
    }
    // A pixel the core may cover, worked out whole; it notes the coverage of paper over the
    // core where the core is opaque, for the frames where only the sweep turns. hy2: its row's
    // squared distance to the highlight's centre.
    __attribute__((always_inline)) quint32 corePixel(size_t row, size_t halfRow, int x, float hy2) const
    {
        const size_t mirror = mirrored(halfRow, x);
        const size_t k = steps[mirror].ring;
        const quint32 cover = coreCover[k];
        if (!cover) {
            corePaper[row + x] = notCore;
            return background(mirror);
        }
        const float hx = float(x + 0.5 - highlightOrigin);
        const size_t q = size_t(int(hx * hx + hy2) >> squareShift);
        const quint32 ha = q < highlightSize ? highlight[q] : 0;
        const quint32 ra = rimAlpha[k];
        const quint32 pa = std::min<quint32>(paperSteps - 1, (ra ? ha + ra - (ha * ra + 127) / 255 : ha) >> paperShift);
        corePaper[row + x] = cover == 255 ? quint8(pa) : coreEdge;
        const quint32 core = sweep(row + x, pa);
        if (cover == 255 && (core >> 24) == 255)
            return core; // opaque: nothing below shows
        return over(cover == 255 ? core : byteMul(core, cover), background(mirror));
    }
    // Columns the core may cover on row y start here; left of it the row is a mirror image.
    int coreFrom(int y) const
    {
        const double dy = y + 0.5 - c;
        if (std::abs(dy) >= coreReach)
            return halfWidth;
        return std::clamp(int(std::floor(c - std::sqrt(coreReach * coreReach - dy * dy))), 0, halfWidth);
    }
    float highlightRow(int y) const
    {
        const float hy = float(y + 0.5 - highlightOrigin);
        return hy * hy;
    }
};

const QImage& TalkButtonCanvas::render(const TalkButtonFrame& f, qreal side, qreal dpr)
{
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    const Still still = stillOf(f, pixels, dpr);
    // While only the rings and the sweep move (a steady level, no arcs), the last frame is kept:
    // only pixels whose distance from the centre is in a band the rings changed, and the core
    // when the sweep turned, are drawn again. Anything else redraws the whole square.
    // The first frame never matches m_still, whose size is 0.
    const bool arcs = f.lock.alpha > 0 || f.spinner.alpha > 0;
    const bool sameStill = still == m_still;
    const bool keep = sameStill && !arcs && !m_drewArcs;
    if (!sameStill) {
        prepare(still);
        prepareStill(still);
    }
    m_drewArcs = arcs;
    const int sweepOffset = int(std::lround((f.sweepTurn - std::floor(f.sweepTurn)) * sweepSteps)) & (sweepSteps - 1);
    const bool sweepTurned = sweepOffset != m_sweepOffset;
    m_sweepOffset = sweepOffset;

    layRingsOverGlow(f, dpr);
    const Shader shader = shaderFor(dpr);
    if (!keep) {
        drawWhole(shader);
    } else {
        findChangedBands();
        if (sweepTurned)
            drawCoreAgain(shader);
        drawChangedBands(shader);
    }
    drawLock(f, dpr);
    drawSpinner(f, dpr);
    return m_image;
}

TalkButtonCanvas::Shader TalkButtonCanvas::shaderFor(qreal dpr)
{
    const int pixels = m_still.pixels;
    return {pixels, (pixels + 1) / 2, pixels / 2.0, m_still.coreRadius * dpr + 1, float(m_still.shadowOffsetY * dpr),
            m_sweepOffset, m_highlightOrigin, m_phaseBy.data(), m_coreLook.data(), m_steps.data(), m_coreAngle.data(),
            m_belowAlpha.data(), m_shadowAlpha.data(), m_shadowAlpha.size(), m_coreCover.data(), m_rimAlpha.data(),
            m_highlight.data(), m_highlight.size() - 1, m_corePaper.data()};
}

// The rings over the glow, as coverage by distance from the centre, worked out near each ring
// only; the last frame's kept to find what changed.
void TalkButtonCanvas::layRingsOverGlow(const TalkButtonFrame& f, qreal dpr)
{
    const size_t lutSize = m_glow.size();
    std::swap(m_belowAlpha, m_lastBelowAlpha);
    m_belowAlpha = m_glowAlpha;
    for (int r = 0; r < f.ringCount; ++r) {
        const auto& ring = f.rings[size_t(r)];
        const double reach = ring.width * dpr / 2 + 0.5;
        const size_t from = size_t(std::clamp(std::floor((ring.radius * dpr - reach) * lutSteps), 0.0, double(lutSize)));
        const size_t to = size_t(std::clamp(std::ceil((ring.radius * dpr + reach) * lutSteps) + 1, 0.0, double(lutSize)));
        for (size_t k = from; k < to; ++k) {
            const double d = double(k) / lutSteps;
            double a = m_glow[k];
            for (int other = 0; other < f.ringCount; ++other) {
                const auto& o = f.rings[size_t(other)];
                const double ringAlpha = o.alpha * lineCover(d - o.radius * dpr, o.width * dpr);
                a = ringAlpha + a * (1 - ringAlpha);
            }
            m_belowAlpha[k] = quint8(std::clamp(a, 0.0, 1.0) * 255 + 0.5);
        }
    }
}

// The distance bands (in device pixels) whose coverage changed since the last frame.
void TalkButtonCanvas::findChangedBands()
{
    const size_t lutSize = m_glow.size();
    m_changedBands.clear();
    m_changed.assign(lutSize, 0);
    for (size_t k = 0; k < lutSize; ++k) {
        if (m_belowAlpha[k] == m_lastBelowAlpha[k])
            continue;
        m_changed[k] = 1;
        // Pixels whose table step is k lie between k and k + 1 steps out.
        const double from = double(k) / lutSteps - 0.01, to = double(k + 1) / lutSteps + 0.01;
        if (!m_changedBands.empty() && from <= m_changedBands.back().second)
            m_changedBands.back().second = to;
        else
            m_changedBands.emplace_back(from, to);
    }
}

// Every pixel of the square, the left of each row outside the core mirrored to the right.
void TalkButtonCanvas::drawWhole(const Shader& sh)
{
    const int pixels = sh.pixels;
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<quint32*>(m_image.scanLine(y));
        const size_t row = size_t(y) * pixels, halfRow = size_t(y) * sh.halfWidth;
        const int x0 = sh.coreFrom(y), x1 = pixels - x0;
        const float hy2 = sh.highlightRow(y);
        for (int x = 0; x < x0; ++x) {
            const quint32 px = sh.background(halfRow + x);
            line[x] = px;
            line[pixels - 1 - x] = px;
        }
        for (int x = x0; x < x1; ++x)
            line[x] = sh.corePixel(row, halfRow, x, hy2);
    }
}

// The sweep turned: the core again with the paper noted before (the changed bands follow and
// put right what the rings changed below it).
void TalkButtonCanvas::drawCoreAgain(const Shader& sh)
{
    const int pixels = sh.pixels;
    for (int y = 0; y < pixels; ++y) {
        const int x0 = sh.coreFrom(y), x1 = pixels - x0;
        if (x0 >= x1)
            continue;
        auto* line = reinterpret_cast<quint32*>(m_image.scanLine(y));
        const size_t row = size_t(y) * pixels, halfRow = size_t(y) * sh.halfWidth;
        const float hy2 = sh.highlightRow(y);
        for (int x = x0; x < x1; ++x) {
            const quint32 pa = sh.corePaper[row + x];
            if (pa == notCore)
                continue;
            if (pa == coreEdge) {
                line[x] = sh.corePixel(row, halfRow, x, hy2);
                continue;
            }
            const quint32 core = sh.sweep(row + x, pa);
            line[x] = (core >> 24) == 255 ? core : over(core, sh.background(sh.mirrored(halfRow, x)));
        }
    }
}

// The pixels whose distance from the centre falls in a changed band: on each row, up to two runs
// of columns each side of the middle.
void TalkButtonCanvas::drawChangedBands(const Shader& sh)
{
    const int pixels = sh.pixels;
    const double c = sh.c;
    const quint8* changed = m_changed.data();
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<quint32*>(m_image.scanLine(y));
        const size_t row = size_t(y) * pixels, halfRow = size_t(y) * sh.halfWidth;
        const double dy = y + 0.5 - c;
        const int x0 = sh.coreFrom(y);
        const float hy2 = sh.highlightRow(y);
        for (const auto& [from, to] : m_changedBands) {
            if (std::abs(dy) >= to)
                continue;
            const double outer = std::sqrt(to * to - dy * dy);
            const double inner = from > std::abs(dy) ? std::sqrt(from * from - dy * dy) : 0;
            // Pixel x's centre lies c - x - 0.5 from the middle.
            const int left = std::max(0, int(std::floor(c - outer - 0.5)));
            const int right = std::min(sh.halfWidth, int(std::floor(c - inner - 0.5)) + 1);
            for (int x = left; x < right; ++x) {
                const Steps st = stepsAt(x, y, c, sh.shadowOffset);
                if (!changed[st.ring])
                    continue;
                const int mirrorX = pixels - 1 - x;
                if (x < x0) {
                    const quint32 px = sh.backgroundAt(st);
                    line[x] = px;
                    line[mirrorX] = px;
                } else {
                    line[x] = sh.corePixel(row, halfRow, x, hy2);
                    if (mirrorX != x)
                        line[mirrorX] = sh.corePixel(row, halfRow, mirrorX, hy2);
                }
            }
        }
    }
}

// A round-capped arc: shade(hit, half width, pixel) for each pixel within reach of it (its line,
// caps and glow), visiting only the box around it, not the whole circle's.
template<typename Shade>
void TalkButtonCanvas::drawArc(const TalkButtonFrame::Arc& arc, qreal dpr, double sigma, Shade&& shade)
{
    if (arc.alpha <= 0)
        return;
    const int pixels = m_still.pixels;
    const double c = pixels / 2.0;
    const ArcGeometry geometry(arc.radius * dpr, arc.startTurn, arc.spanTurn);
    const double half = arc.width * dpr / 2;
    const double reach = half + 4 * sigma + 1;
    const double reachTurns = std::asin(std::min(1.0, reach / std::max(1.0, geometry.radius - reach))) / (2 * std::numbers::pi);
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    constexpr int samples = 48;
    for (int n = 0; n <= samples; ++n) {
        const double a = 2 * std::numbers::pi * (arc.startTurn - reachTurns + (arc.spanTurn + 2 * reachTurns) * n / samples);
        for (double r : {geometry.radius - reach, geometry.radius + reach}) {
            const double px = c + r * std::cos(a), py = c + r * std::sin(a);
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
            bottom = std::max(bottom, py);
        }
    }
    const int x0 = std::max(0, int(std::floor(left - 2))), x1 = std::min(pixels, int(std::ceil(right + 2)));
    const int y0 = std::max(0, int(std::floor(top - 2))), y1 = std::min(pixels, int(std::ceil(bottom + 2)));
    const quint16* angle = m_angle.data();
    const float* distance = m_distance.data();
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<quint32*>(m_image.scanLine(y));
        const size_t row = size_t(y) * pixels;
        const double dy = y + 0.5 - c;
        for (int x = x0; x < x1; ++x) {
            const size_t i = row + x;
            const double d = distance[i];
            if (std::abs(d - geometry.radius) >= reach || geometry.outOfReach(angle[i] / 65536.0, reachTurns))
                continue;
            const ArcHit hit = geometry.hit(x + 0.5 - c, dy, d, angle[i] / 65536.0);
            line[x] = shade(hit, half, line[x]);
        }
    }
}

// The lock ring: Theme::live, clear at its tail, 40 % halfway, solid at its head, with a glow.
void TalkButtonCanvas::drawLock(const TalkButtonFrame& f, qreal dpr)
{
    if (f.lock.alpha <= 0)
        return;
    const quint32 lockColor = premultiplied(f.lockColor, 1);
    const double sigma = f.lockGlowSigma * dpr;
    // The glow's edge profile from −4σ to +4σ, looked up instead of evaluated per pixel.
    constexpr int edgeSteps = 256;
    std::array<float, edgeSteps + 1> edge{};
    for (int e = 0; e <= edgeSteps; ++e)
        edge[size_t(e)] = float(blurredEdge((e * 8.0 / edgeSteps - 4) * sigma, sigma));
    auto glowAt = [&](double outside) {
        const double u = (outside / std::max(sigma, 1e-6) + 4) * edgeSteps / 8;
        return u <= 0 ? 1.0 : u >= edgeSteps ? 0.0 : double(edge[size_t(u)]);
    };
    drawArc(f.lock, dpr, sigma, [&](const ArcHit& hit, double half, quint32 px) {
        const double along = f.lock.alpha * (hit.along < 0.5 ? 0.8 * hit.along : 0.4 + 1.2 * (hit.along - 0.5));
        const double glow = glowAt(std::abs(hit.distance) - half);
        if (glow > 0.002)
            px = over(scaled(lockColor, along * glow), px);
        const double cover = lineCover(hit.distance, 2 * half);
        if (cover > 0)
            px = over(scaled(lockColor, along * cover), px);
        return px;
    });
}

// The spinner: paper, 85 % at most.
void TalkButtonCanvas::drawSpinner(const TalkButtonFrame& f, qreal dpr)
{
    if (f.spinner.alpha <= 0)
        return;
    const quint32 color = premultiplied(f.paper, f.spinner.alpha);
    drawArc(f.spinner, dpr, 0, [&](const ArcHit& hit, double half, quint32 px) {
        const double cover = lineCover(hit.distance, 2 * half);
        return cover > 0 ? over(scaled(color, cover), px) : px;
    });
}

} // namespace ParvoxKit
