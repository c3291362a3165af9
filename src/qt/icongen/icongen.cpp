// Paints the GUI's icons: one-colour shapes with alpha, so that the platform style
// can tint them. Writes every PNG into the output directory and a resource file
// listing them (with the embedded fixed-pitch font) beside them.
//
//   zelno-icongen <output directory> <font file>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Icons are drawn on a 64 x 64 canvas; the product image on 1024 x 1024.
constexpr int SIZE = 64;
const QColor INK(0, 0, 0);

using Draw = std::function<void(QPainter&)>;

// The pen straddles the circle, so the outer edge lies at r + width / 2: radius 26 with width 5
// reaches 28.5 of the 32 units available. Leaves the brush empty, which the "proxy" icon counts on
// for its inner ellipse.
void Ring(QPainter& p, QPointF c, qreal r, qreal width, const QColor& color = INK)
{
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
}

void Arrow(QPainter& p, QPointF from, QPointF to, qreal width)
{
    p.setPen(QPen(INK, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // Built from the tip back to the tail, so that both barbs start at the tip: setLength and
    // setAngle keep a line's first point. For {32, 12} to {32, 46} the angle is 90, the barbs
    // point at 125 and 55 degrees, and they end near (24, 34.5) and (40, 34.5).
    const QLineF line(to, from);
    QLineF a = line, b = line;
    a.setLength(14);
    b.setLength(14);
    a.setAngle(line.angle() + 35);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void Lock(QPainter& p, bool open)
{
    p.setPen(QPen(INK, 6));
    p.setBrush(Qt::NoBrush);
    const QRectF shackle(18, open ? 2 : 8, 28, 34);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Closed, the half ellipse ends level on both sides just above the body. Open, it sits 6 units
    // higher and is turned by 30 degrees, so the left leg still comes down to the body while the
    // right one hangs free.
    p.drawArc(shackle, open ? 30 * 16 : 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawRoundedRect(QRectF(12, 28, 40, 32), 5, 5);
}

// Signal bars: n of four filled, the rest outlined.
void Bars(QPainter& p, int n)
{
    for (int i = 0; i < 4; ++i) {
        // Top and height add up to 60 for each bar, which keeps them on one baseline: bar 0 runs
        // from 50 to 60, bar 3 from 14 to 60.
        const QRectF bar(6 + i * 14, 50 - i * 12, 10, 10 + i * 12);
        p.setPen(QPen(INK, 2));
        p.setBrush(i < n ? QBrush(INK) : QBrush(Qt::NoBrush));
        p.drawRect(bar);
    }
}

// A clock face filled to step of 5 (the confirmation progress of a transaction).
void Clock(QPainter& p, int step)
{
    Ring(p, {32, 32}, 26, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    // Starts at twelve o'clock; the negative span runs clockwise, 72 degrees a step, so step 2
    // fills 144 degrees, step 5 the whole face and step 0 nothing. The radius of 22 leaves a gap
    // of 1.5 to the ring's inner edge at 23.5.
    p.drawPie(QRectF(10, 10, 44, 44), 90 * 16, -step * 72 * 16);
}

void Check(QPainter& p)
{
    p.setPen(QPen(INK, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{10, 34}, {26, 50}, {54, 16}}));
}

// The inset is the distance of the stroke ends from the canvas edges. With 20 the cross, round
// caps included, stays inside a ring of radius 26; 12 makes it larger, for use without a ring.
void Cross(QPainter& p, qreal inset)
{
    p.setPen(QPen(INK, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(SIZE - inset, SIZE - inset));
    p.drawLine(QPointF(SIZE - inset, inset), QPointF(inset, SIZE - inset));
}

// The letters "HD" (hierarchical deterministic keys), as the tool tip names
// them: a circled check read as a "no entry" sign at status-bar size. Without HD
// a stroke crosses them out.
void HdLetters(QPainter& p, bool crossed)
{
    p.setPen(QPen(INK, 7, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(6, 12), QPointF(6, 52));
    p.drawLine(QPointF(26, 12), QPointF(26, 52));
    p.drawLine(QPointF(6, 32), QPointF(26, 32));
    QPainterPath d;
    d.moveTo(38, 12);
    d.lineTo(44, 12);
    // The control points at x 62 only pull the curve: it gets no further than 57.5, and half the
    // pen's width brings it to 61, still on the canvas. Closing the path draws the stem of the D.
    d.cubicTo(62, 12, 62, 52, 44, 52);
    d.lineTo(38, 52);
    d.closeSubpath();
    p.drawPath(d);
    if (crossed) {
        p.setPen(QPen(INK, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, 60), QPointF(62, 4));
    }
}

void Plus(QPainter& p)
{
    p.setPen(QPen(INK, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 10), QPointF(32, 54));
    p.drawLine(QPointF(10, 32), QPointF(54, 32));
}

void Minus(QPainter& p)
{
    p.setPen(QPen(INK, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 32), QPointF(54, 32));
}

void Eye(QPainter& p)
{
    QPainterPath lid;
    lid.moveTo(4, 32);
    // A quadratic curve goes halfway to its control point: the lids peak at y 18 and 46, not 4 and
    // 60, which leaves a narrow gap around the pupil of radius 9.
    lid.quadTo(32, 4, 60, 32);
    lid.quadTo(32, 60, 4, 32);
    p.setPen(QPen(INK, 5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawEllipse(QPointF(32, 32), 9, 9);
}

// Leaves its pen and empty brush set; "editpaste" draws its clip with that pen and changes only
// the brush.
void Page(QPainter& p)
{
    p.setPen(QPen(INK, 5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(14, 6, 36, 52));
}

void Lines(QPainter& p, qreal left, qreal right)
{
    p.setPen(QPen(INK, 4));
    for (int y = 20; y <= 44; y += 12) p.drawLine(QPointF(left, y), QPointF(right, y));
}

void Triangle(QPainter& p)
{
    p.setPen(QPen(INK, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({{32, 6}, {60, 56}, {4, 56}}));
    p.drawLine(QPointF(32, 22), QPointF(32, 40));
    // The round cap turns this point into a dot as wide as the pen.
    p.drawPoint(QPointF(32, 48));
}

// The product mark: a ring around a "Z" made of three strokes, in the brand
// colour (not tinted at run time; the test networks turn its hue).
void Mark(QPainter& p, qreal size)
{
    const QColor brand(43, 100, 197);
    // Scaling the painter scales pen widths too: at 1024 the factor is 16 and the ring's 5 units
    // become 80 pixels.
    const qreal s = size / SIZE;
    p.scale(s, s);
    Ring(p, {32, 32}, 28, 5, brand);
    p.setPen(QPen(brand, 7, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({{19, 19}, {45, 19}, {19, 45}, {45, 45}}));
}

struct Icon {
    // Serves as both file name and resource alias, so it must be unique: a second icon of that
    // name would overwrite the first one's PNG.
    QString name;
    // Gets a new painter for each icon, so it may leave the pen, brush or transform changed.
    Draw draw;
};

std::vector<Icon> Icons()
{
    std::vector<Icon> icons = {
        {"add", Plus},
        {"remove", Minus},
        {"address-book", [](QPainter& p) { Page(p); Lines(p, 22, 42); }},
        {"receiving_addresses", [](QPainter& p) { Page(p); Arrow(p, {32, 12}, {32, 46}, 5); }},
        {"edit", [](QPainter& p) {
             p.setPen(QPen(INK, 8, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(12, 52), QPointF(50, 14));
         }},
        {"editcopy", [](QPainter& p) {
             p.setPen(QPen(INK, 5));
             p.drawRect(QRectF(6, 6, 34, 38));
             p.drawRect(QRectF(24, 20, 34, 38));
         }},
        {"editpaste", [](QPainter& p) { Page(p); p.setBrush(INK); p.drawRect(QRectF(24, 2, 16, 10)); }},
        {"export", [](QPainter& p) { Page(p); Arrow(p, {32, 46}, {32, 12}, 5); }},
        {"eye", Eye},
        {"eye_plus", [](QPainter& p) { Eye(p); p.scale(0.4, 0.4); p.translate(88, 0); Plus(p); }},
        {"eye_minus", [](QPainter& p) { Eye(p); p.scale(0.4, 0.4); p.translate(88, 0); Minus(p); }},
        {"fontbigger", [](QPainter& p) { Lines(p, 8, 40); p.scale(0.5, 0.5); p.translate(56, 0); Plus(p); }},
        {"fontsmaller", [](QPainter& p) { Lines(p, 8, 40); p.scale(0.5, 0.5); p.translate(56, 0); Minus(p); }},
        {"hd_enabled", [](QPainter& p) { HdLetters(p, false); }},
        {"hd_disabled", [](QPainter& p) { HdLetters(p, true); }},
        {"history", [](QPainter& p) { Clock(p, 0); Lines(p, 26, 38); }},
        {"lock_closed", [](QPainter& p) { Lock(p, false); }},
        {"lock_open", [](QPainter& p) { Lock(p, true); }},
        {"network_disabled", [](QPainter& p) { Bars(p, 0); Cross(p, 12); }},
        {"overview", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(INK);
             p.drawPolygon(QPolygonF({{32, 4}, {60, 30}, {4, 30}}));
             p.drawRect(QRectF(12, 30, 40, 28));
         }},
        {"prompticon", [](QPainter& p) {
             p.setPen(QPen(INK, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({{10, 16}, {28, 32}, {10, 48}}));
             p.drawLine(QPointF(32, 50), QPointF(54, 50));
         }},
        {"proxy", [](QPainter& p) {
             Ring(p, {32, 32}, 26, 5);
             p.setPen(QPen(INK, 4));
             p.drawLine(QPointF(6, 32), QPointF(58, 32));
             p.drawEllipse(QPointF(32, 32), 12, 26);
         }},
        {"send", [](QPainter& p) { Arrow(p, {10, 54}, {54, 10}, 7); }},
        {"synced", Check},
        {"tx_inout", [](QPainter& p) { Arrow(p, {8, 20}, {56, 20}, 5); Arrow(p, {56, 44}, {8, 44}, 5); }},
        {"tx_input", [](QPainter& p) { Arrow(p, {56, 32}, {8, 32}, 7); }},
        {"tx_output", [](QPainter& p) { Arrow(p, {8, 32}, {56, 32}, 7); }},
        {"tx_mined", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(INK);
             p.drawPolygon(QPolygonF({{32, 4}, {58, 32}, {32, 60}, {6, 32}}));
         }},
        {"transaction_confirmed", [](QPainter& p) { Clock(p, 5); }},
        {"transaction_conflicted", [](QPainter& p) { Ring(p, {32, 32}, 26, 5); Cross(p, 20); }},
        {"transaction_abandoned", [](QPainter& p) { Ring(p, {32, 32}, 26, 5); Minus(p); }},
        {"warning", Triangle},
    };
    // The index is captured by value because the shapes are drawn only after these loops have
    // ended.
    for (int i = 0; i <= 4; ++i) icons.push_back({QString("connect_%1").arg(i), [i](QPainter& p) { Bars(p, i); }});
    for (int i = 0; i <= 5; ++i) icons.push_back({QString("transaction_%1").arg(i), [i](QPainter& p) { Clock(p, i); }});
    return icons;
}

bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QImage Canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised; without this fill, whatever was in memory would
    // show around the shape.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // A core application is enough because only shapes are painted, on QImage; drawing text or
    // using QPixmap would need a QGuiApplication.
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output directory> <font file>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString font = QString::fromLocal8Bit(argv[2]);
    // Saving an image does not create directories, so they must exist first. mkpath also succeeds
    // for a directory that is already there, so the tool can run again over its own output.
    if (!QDir().mkpath(out.path()) || !QDir().mkpath(out.filePath("icons")) || !QDir().mkpath(out.filePath("animation"))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    QStringList entries;
    for (const Icon& icon : Icons()) {
        QImage image = Canvas(SIZE);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        icon.draw(p);
        p.end();
        const QString file = "icons/" + icon.name + ".png";
        if (!Save(image, out.filePath(file))) return 1;
        // The file path is relative to the output directory, where the resource file lies, since
        // rcc resolves it from there. The alias drops the extension: the program finds this as
        // ":/icons/add", for example.
        entries << QString("<file alias=\"icons/%1\">%2</file>").arg(icon.name, file);
    }

    {
        QImage image = Canvas(1024);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        Mark(p, 1024);
        p.end();
        if (!Save(image, out.filePath("icons/zelno.png"))) return 1;
        entries << "<file alias=\"icons/zelno\">icons/zelno.png</file>";
    }

    // 36 frames of a twelve-spoke spinner, turning 10 degrees per frame.
    for (int frame = 0; frame < 36; ++frame) {
        QImage image = Canvas(SIZE);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(32, 32);
        // Turns about the canvas centre, which the translation made the origin. The last frame
        // stands at 350 degrees, so the step back to frame 0 is 10 degrees like the others and the
        // loop has no jump.
        p.rotate(frame * 10);
        for (int spoke = 0; spoke < 12; ++spoke) {
            QColor c = INK;
            // Opacity climbs from 0.15 for spoke 0 to 1 for spoke 11. Positive angles turn
            // clockwise, as the frames do, so the solid spoke leads and the fainter ones trail
            // behind it.
            c.setAlphaF(0.15 + 0.85 * spoke / 11.0);
            p.setPen(QPen(c, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -14), QPointF(0, -26));
            p.rotate(30);
        }
        p.end();
        const QString name = QString("spinner-%1").arg(frame, 3, 10, QChar('0'));
        const QString file = "animation/" + name + ".png";
        if (!Save(image, out.filePath(file))) return 1;
        entries << QString("<file alias=\"animation/%1\">%2</file>").arg(name, file);
    }

    // Absolute, because a path relative to the working directory would be looked up from the
    // resource file's directory instead. QDir only works on the path here; the font is not opened.
    entries << QString("<file alias=\"fonts/monospace\">%1</file>").arg(QDir(font).absolutePath());

    // Opened only once all images are saved: a run that fails on an image exits before it touches
    // an existing resource file.
    QFile qrc(out.filePath("zelno.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
    QTextStream s(&qrc);
    s << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString& e : entries) s << "  " << e << "\n";
    s << "</qresource>\n</RCC>\n";
    return 0;
}
