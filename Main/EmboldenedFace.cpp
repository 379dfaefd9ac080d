#include "Main/EmboldenedFace.h"

#include <QMap>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velkor {

namespace {

// Font tables are big-endian.
quint16 u16(const QByteArray& data, qsizetype at) {
    return quint16((uchar(data[at]) << 8) | uchar(data[at + 1]));
}
qint16 s16(const QByteArray& data, qsizetype at) {
    return qint16(u16(data, at));
}
quint32 u32(const QByteArray& data, qsizetype at) {
    return (quint32(u16(data, at)) << 16) | u16(data, at + 2);
}
void put16(QByteArray& data, quint16 value) {
    data.append(char(value >> 8));
    data.append(char(value & 0xFF));
}
void put32(QByteArray& data, quint32 value) {
    put16(data, quint16(value >> 16));
    put16(data, quint16(value & 0xFFFF));
}
void set16(QByteArray& data, qsizetype at, quint16 value) {
    data[at] = char(value >> 8);
    data[at + 1] = char(value & 0xFF);
}
void set32(QByteArray& data, qsizetype at, quint32 value) {
    set16(data, at, quint16(value >> 16));
    set16(data, at + 2, quint16(value & 0xFFFF));
}

struct Point {
    double x = 0;
    double y = 0;
    bool onCurve = true;
};

struct SimpleGlyph {
    qint16 xMin = 0;
    std::vector<quint16> contourEnds;
    std::vector<Point> points;
};

// Reads a glyph drawn by its own contours; composite and empty glyphs give nothing.
std::optional<SimpleGlyph> readSimpleGlyph(const QByteArray& data) {
    if (data.size() < 12 || s16(data, 0) <= 0)
        return std::nullopt;
    SimpleGlyph glyph;
    glyph.xMin = s16(data, 2);
    const int contours = s16(data, 0);
    qsizetype at = 10;
    if (data.size() < at + 2 * contours + 2)
        return std::nullopt;
    for (int c = 0; c < contours; ++c, at += 2)
        glyph.contourEnds.push_back(u16(data, at));
    const std::size_t count = std::size_t(glyph.contourEnds.back()) + 1;
    at += 2 + u16(data, at);
    std::vector<uchar> flags;
    while (flags.size() < count && at < data.size()) {
        const uchar flag = uchar(data[at++]);
        int repeat = (flag & 0x08) && at < data.size() ? uchar(data[at++]) : 0;
        for (flags.push_back(flag); repeat > 0; --repeat)
            flags.push_back(flag);
    }
    if (flags.size() < count)
        return std::nullopt;
    glyph.points.resize(count);
    // x and y are deltas, each a byte with a sign flag, a repeat of the last, or a signed word.
    const auto readAxis = [&](uchar shortBit, uchar sameBit, double Point::*axis) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (flags[i] & shortBit) {
                if (at >= data.size())
                    return false;
                const int delta = uchar(data[at++]);
                value += (flags[i] & sameBit) ? delta : -delta;
            } else if (!(flags[i] & sameBit)) {
                if (at + 2 > data.size())
                    return false;
                value += s16(data, at);
                at += 2;
            }
            glyph.points[i].*axis = value;
        }
        return true;
    };
    if (!readAxis(0x02, 0x10, &Point::x) || !readAxis(0x04, 0x20, &Point::y))
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
        glyph.points[i].onCurve = flags[i] & 0x01;
    return glyph;
}

// Twice the signed area of all contours: negative when the outer ones run clockwise, as TrueType's do.
double orientation(const SimpleGlyph& glyph) {
    double area = 0;
    std::size_t first = 0;
    for (const quint16 end : glyph.contourEnds) {
        for (std::size_t i = first; i <= end; ++i) {
            const Point& a = glyph.points[i];
            const Point& b = glyph.points[i == end ? first : i + 1];
            area += a.x * b.y - b.x * a.y;
        }
        first = std::size_t(end) + 1;
    }
    return area;
}

// Moves each point of a contour outwards so that every edge moves by half the strength, the way FreeType
// thickens an outline, then by half the strength up and right so that the left and lower edges stay put.
void emboldenContour(std::vector<Point>& points, std::size_t first, std::size_t last, double half,
                     bool clockwise) {
    const std::size_t count = last - first + 1;
    if (count < 3)
        return;
    const std::vector<Point> old(points.begin() + qsizetype(first), points.begin() + qsizetype(last) + 1);
    const auto unit = [](const Point& from, const Point& to, double& length) {
        const double dx = to.x - from.x, dy = to.y - from.y;
        length = std::hypot(dx, dy);
        return length > 0 ? Point{dx / length, dy / length} : Point{0, 0};
    };
    // The nearest neighbours that are not on the point itself: a contour may repeat a point.
    const auto neighbour = [&](std::size_t i, std::size_t step) {
        std::size_t j = (i + step) % count;
        while (j != i && old[j].x == old[i].x && old[j].y == old[i].y)
            j = (j + step) % count;
        return j;
    };
    for (std::size_t i = 0; i < count; ++i) {
        double lengthIn = 0, lengthOut = 0;
        const Point in = unit(old[neighbour(i, count - 1)], old[i], lengthIn);
        const Point out = unit(old[i], old[neighbour(i, 1)], lengthOut);
        const double side = clockwise ? 1 : -1;
        const Point normalSum{side * -(in.y + out.y), side * (in.x + out.x)};
        const double cosine = in.x * out.x + in.y * out.y;
        const double sine = side * (in.y * out.x - in.x * out.y);
        double factor = 0;
        if (lengthIn > 0 && lengthOut > 0 && cosine > -0.9375) {
            const double shortest = std::min(lengthIn, lengthOut);
            factor = half * sine <= shortest * (1 + cosine) ? half / (1 + cosine) : shortest / sine;
        }
        points[first + i].x = old[i].x + half + normalSum.x * factor;
        points[first + i].y = old[i].y + half + normalSum.y * factor;
    }
}

// Every point with its own flag and word-sized deltas, and no instructions: simple, if not small.
QByteArray writeSimpleGlyph(const SimpleGlyph& glyph) {
    std::vector<int> xs, ys;
    for (const Point& point : glyph.points) {
        xs.push_back(int(std::lround(point.x)));
        ys.push_back(int(std::lround(point.y)));
    }
    QByteArray data;
    put16(data, quint16(glyph.contourEnds.size()));
    // FreeType places a glyph by its recorded left edge and left side bearing, so the old edge stays.
    put16(data, quint16(glyph.xMin));
    put16(data, quint16(*std::min_element(ys.begin(), ys.end())));
    put16(data, quint16(*std::max_element(xs.begin(), xs.end())));
    put16(data, quint16(*std::max_element(ys.begin(), ys.end())));
    for (const quint16 end : glyph.contourEnds)
        put16(data, end);
    put16(data, 0);
    for (const Point& point : glyph.points)
        data.append(char(point.onCurve ? 0x01 : 0x00));
    for (const auto* axis : {&xs, &ys}) {
        int last = 0;
        for (const int value : *axis) {
            put16(data, quint16(value - last));
            last = value;
        }
    }
    return data;
}

QByteArray emboldenGlyph(const QByteArray& data, double half) {
    std::optional<SimpleGlyph> glyph = readSimpleGlyph(data);
    if (!glyph)
        return data;
    const bool clockwise = orientation(*glyph) < 0;
    std::size_t first = 0;
    for (const quint16 end : glyph->contourEnds) {
        if (end >= glyph->points.size() || end < first)
            return data;
        emboldenContour(glyph->points, first, end, half, clockwise);
        first = std::size_t(end) + 1;
    }
    return writeSimpleGlyph(*glyph);
}

// A name table in Windows' Unicode names only, which is what FreeType and fontconfig read first.
QByteArray nameTable(const QString& family) {
    const QString postScript = QString(family).remove(QLatin1Char(' ')) + QStringLiteral("-Bold");
    const std::vector<std::pair<quint16, QString>> names = {
        {1, family}, {2, QStringLiteral("Bold")}, {4, family + QStringLiteral(" Bold")}, {6, postScript}};
    QByteArray records, strings;
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text)
            put16(utf16, c.unicode());
        for (const quint16 value :
             {quint16(3), quint16(1), quint16(0x409), id, quint16(utf16.size()), quint16(strings.size())})
            put16(records, value);
        strings.append(utf16);
    }
    QByteArray table;
    put16(table, 0);
    put16(table, quint16(names.size()));
    put16(table, quint16(6 + records.size()));
    return table + records + strings;
}

// The strikes' line metrics without their bitmaps: FreeType takes a face's ascent and descent at those sizes
// from its strikes, so the lines stay where the thin face puts them, and it draws outlines for glyphs that
// a strike lacks.
void emptyStrikes(QByteArray& locations, QByteArray& bitmaps) {
    if (locations.size() < 8 || bitmaps.size() < 4)
        return;
    const quint32 strikes = std::min<quint32>(u32(locations, 4), quint32((locations.size() - 8) / 48));
    const qsizetype end = 8 + qsizetype(strikes) * 48;
    locations.truncate(end);
    set32(locations, 4, strikes);
    // Each strike's index: where it would start, its size and its number of parts.
    for (qsizetype strike = 8; strike < end; strike += 48) {
        set32(locations, strike, quint32(end));
        set32(locations, strike + 4, 0);
        set32(locations, strike + 8, 0);
    }
    bitmaps.truncate(4);
}

QMap<QByteArray, QByteArray> readTables(const QByteArray& font) {
    QMap<QByteArray, QByteArray> tables;
    if (font.size() < 12)
        return tables;
    const int count = u16(font, 4);
    for (int i = 0; i < count && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const qsizetype record = 12 + 16 * i;
        const quint32 offset = u32(font, record + 8), length = u32(font, record + 12);
        if (qsizetype(offset) + qsizetype(length) <= font.size())
            tables.insert(font.mid(record, 4), font.mid(offset, length));
    }
    return tables;
}

QByteArray writeFont(const QMap<QByteArray, QByteArray>& tables) {
    QByteArray font;
    put32(font, 0x00010000);
    put16(font, quint16(tables.size()));
    int power = 1, log = 0;
    for (; power * 2 <= tables.size(); power *= 2)
        ++log;
    put16(font, quint16(power * 16));
    put16(font, quint16(log));
    put16(font, quint16(tables.size() * 16 - power * 16));
    QByteArray body;
    const qsizetype start = 12 + 16 * tables.size();
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        font.append(table.key());
        put32(font, 0); // FreeType does not check the sums.
        put32(font, quint32(start + body.size()));
        put32(font, quint32(table.value().size()));
        body.append(table.value());
        while (body.size() % 4 != 0)
            body.append('\0');
    }
    return font + body;
}

} // namespace

QByteArray emboldenedFace(const QByteArray& trueTypeFace, const QString& family, double strengthPerEm) {
    QMap<QByteArray, QByteArray> tables = readTables(trueTypeFace);
    QByteArray& head = tables["head"];
    QByteArray& os2 = tables["OS/2"];
    const QByteArray& loca = tables.value("loca");
    const QByteArray& glyf = tables.value("glyf");
    const QByteArray& maxp = tables.value("maxp");
    if (head.size() < 54 || os2.size() < 64 || maxp.size() < 6 || glyf.isEmpty())
        return {};
    const bool longOffsets = s16(head, 50) == 1;
    const int glyphs = u16(maxp, 4);
    if (loca.size() < (glyphs + 1) * (longOffsets ? 4 : 2))
        return {};
    const auto offset = [&](int glyph) -> qsizetype {
        return longOffsets ? qsizetype(u32(loca, glyph * 4)) : qsizetype(u16(loca, glyph * 2)) * 2;
    };
    const double half = strengthPerEm * u16(head, 18) / 2;
    QByteArray newGlyf, newLoca;
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        put32(newLoca, quint32(newGlyf.size()));
        const qsizetype from = offset(glyph), to = offset(glyph + 1);
        if (to > from && to <= glyf.size())
            newGlyf.append(emboldenGlyph(glyf.mid(from, to - from), half));
        while (newGlyf.size() % 4 != 0)
            newGlyf.append('\0');
    }
    put32(newLoca, quint32(newGlyf.size()));
    tables["glyf"] = newGlyf;
    tables["loca"] = newLoca;
    set16(head, 50, 1);
    set16(head, 44, u16(head, 44) | 0x01);              // macStyle: bold
    set16(os2, 4, 700);                                 // usWeightClass
    set16(os2, 62, (u16(os2, 62) & ~0x0040u) | 0x0020); // fsSelection: bold, not regular
    tables["name"] = nameTable(family);
    // The bitmaps are the thin face's. The metrics kept per pixel size stay true: the advances do not change.
    if (tables.contains("EBLC") && tables.contains("EBDT"))
        emptyStrikes(tables["EBLC"], tables["EBDT"]);
    tables.remove("BDF ");
    return writeFont(tables);
}

} // namespace velkor
