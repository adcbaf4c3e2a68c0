/*
 * Turns a small, strict subset of SVG into a square bitmap in one forward pass over the XML.
 * renderSvgIcon checks the root element, maps the viewBox onto the image, then hands each start
 * tag below the root to IconPainter, which sets brush and pen and draws. Both share one stream
 * reader, so its position is the state that ties them together: drawShape begins on a start tag
 * and returns on the matching end tag. A refusal inside a shape travels as an exception up to
 * renderSvgIcon, which turns it into an error text and a null image.
 */
#include "svg_icon.h"

#include <QColor>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <optional>
#include <utility>

namespace {

const QString kSvgNamespace = QStringLiteral("http://www.w3.org/2000/svg");

// Thrown where a drawing is refused, however deep in a shape the reader is.
class Refusal
{
public:
    explicit Refusal(QString why)
        : m_why(std::move(why))
    {
    }
    const QString &why() const { return m_why; }

private:
    QString m_why;
};

// Draws the element the reader stands on. It holds references only, so the reader and the painter
// must outlive it, and the helpers that read attributes are valid only until the reader moves on.
class IconPainter
{
public:
    IconPainter(QXmlStreamReader &xml, QPainter &painter)
        : m_xml(xml)
        , m_painter(painter)
    {
    }

    void drawShape();

private:
    // Being noreturn, it lets callers go on without a branch for the failed case: number()
    // dereferences its fallback right after the check that may call this.
    [[noreturn]] void refuse(const QString &why) const
    {
        // The reason goes in last, so a percent sign quoted from the drawing is not taken for a
        // place marker.
        throw Refusal(QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(why));
    }
    double number(const QString &name, std::optional<double> fallback = std::nullopt) const;
    std::optional<QColor> paint(const QString &name) const;
    QPen pen() const;
    QPolygonF points() const;
    void checkAttributes(const QSet<QString> &geometry) const;

    QXmlStreamReader &m_xml;
    QPainter &m_painter;
};

// Accepted on every shape, on top of the geometry names each shape passes to checkAttributes.
const QSet<QString> kPaintAttributes = {QStringLiteral("fill"), QStringLiteral("stroke"),
                                        QStringLiteral("stroke-width"),
                                        QStringLiteral("stroke-linecap")};

// Without a fallback the attribute is required. The fallback covers only a missing attribute; one
// that is present but unreadable or negative is refused. That holds for positions such as x and cx
// too, while points() reads its coordinates itself and takes negative ones.
double IconPainter::number(const QString &name, std::optional<double> fallback) const
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    if (!attributes.hasAttribute(name)) {
        if (!fallback)
            refuse(QStringLiteral("<%1> needs %2").arg(m_xml.name(), name));
        return *fallback;
    }
    bool ok = false;
    const double value = attributes.value(name).toDouble(&ok);
    if (!ok || value < 0)
        refuse(
            QStringLiteral("%1 is not a plain number: \"%2\"").arg(name, attributes.value(name)));
    return value;
}

// A missing fill is black and a missing stroke is none, as in SVG itself.
std::optional<QColor> IconPainter::paint(const QString &name) const
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    if (!attributes.hasAttribute(name))
        return name == QLatin1String("fill") ? std::optional<QColor>(Qt::black) : std::nullopt;
    const QStringView value = attributes.value(name);
    if (value == QLatin1String("none"))
        return std::nullopt;
    // QColor also understands colour names and other lengths of hex, so the pattern narrows the
    // input before QColor sees it.
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!hex.match(value).hasMatch())
        refuse(QStringLiteral("%1 must be #rrggbb or none: \"%2\"").arg(name, value));
    return QColor(value.toString());
}

QPen IconPainter::pen() const
{
    const std::optional<QColor> colour = paint(QStringLiteral("stroke"));
    if (!colour)
        return Qt::NoPen;
    QPen pen(*colour, number(QStringLiteral("stroke-width"), 1.0));
    // QPen starts with bevel joins and square caps, whereas SVG starts with miter joins and butt
    // caps, so join and cap are both set here rather than left to Qt.
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(4.0);
    const QStringView cap = m_xml.attributes().value(QStringLiteral("stroke-linecap"));
    if (cap.isEmpty() || cap == QLatin1String("butt"))
        pen.setCapStyle(Qt::FlatCap);
    else if (cap == QLatin1String("round"))
        pen.setCapStyle(Qt::RoundCap);
    else if (cap == QLatin1String("square"))
        pen.setCapStyle(Qt::SquareCap);
    else
        refuse(QStringLiteral("stroke-linecap \"%1\" is not butt, round or square").arg(cap));
    return pen;
}

QPolygonF IconPainter::points() const
{
    const QString text = m_xml.attributes().value(QStringLiteral("points")).toString();
    const QStringList numbers =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    // The even count is what lets the loop below read numbers[i + 1]. "0,0 10,0 5,8" splits into
    // six numbers and passes; dropping the last one leaves five and is refused. A missing
    // attribute gives an empty list and ends here too.
    if (numbers.size() < 6 || numbers.size() % 2 != 0)
        refuse(QStringLiteral("points needs at least three x,y pairs"));
    QPolygonF polygon;
    for (qsizetype i = 0; i < numbers.size(); i += 2) {
        bool okX = false;
        bool okY = false;
        polygon << QPointF(numbers[i].toDouble(&okX), numbers[i + 1].toDouble(&okY));
        if (!okX || !okY)
            refuse(QStringLiteral("points holds something other than numbers"));
    }
    return polygon;
}

void IconPainter::checkAttributes(const QSet<QString> &geometry) const
{
    // Namespace declarations are not among the reader's attributes, so an xmlns on a shape passes.
    // Comparing qualified names means a prefixed attribute does not pass for the plain one.
    for (const QXmlStreamAttribute &attribute : m_xml.attributes()) {
        const QString name = attribute.qualifiedName().toString();
        if (!geometry.contains(name) && !kPaintAttributes.contains(name))
            refuse(QStringLiteral("<%1> does not take %2").arg(m_xml.name(), name));
    }
}

void IconPainter::drawShape()
{
    const QStringView element = m_xml.name();
    if (m_xml.namespaceUri() != kSvgNamespace)
        refuse(QStringLiteral("<%1> is outside the SVG namespace").arg(element));

    if (element == QLatin1String("title") || element == QLatin1String("desc")) {
        // Leaves the reader on the closing tag, the same place where a drawn shape leaves it.
        m_xml.skipCurrentElement();
        return;
    }
    // Brush and pen are set anew for each shape, so nothing carries over from the one before.
    const std::optional<QColor> fill = paint(QStringLiteral("fill"));
    m_painter.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    m_painter.setPen(pen());

    if (element == QLatin1String("rect")) {
        checkAttributes({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                         QStringLiteral("height"), QStringLiteral("rx"), QStringLiteral("ry")});
        const QRectF rect(number(QStringLiteral("x"), 0), number(QStringLiteral("y"), 0),
                          number(QStringLiteral("width")), number(QStringLiteral("height")));
        // One corner radius given stands for both, as SVG has it.
        const QXmlStreamAttributes attributes = m_xml.attributes();
        // Presence is asked for separately because number() returns 0 both for a missing radius
        // and for a written "0". An explicit ry="0" beside rx="3" must stay 0.
        const bool hasRx = attributes.hasAttribute(QStringLiteral("rx"));
        const bool hasRy = attributes.hasAttribute(QStringLiteral("ry"));
        double rx = number(QStringLiteral("rx"), 0);
        double ry = number(QStringLiteral("ry"), 0);
        if (hasRx && !hasRy)
            ry = rx;
        if (hasRy && !hasRx)
            rx = ry;
        // Each radius is capped at half its side. A 10 by 4 rect with only rx="3" gets ry 3 as
        // well, then draws with radii 3 and 2.
        m_painter.drawRoundedRect(rect, qMin(rx, rect.width() / 2), qMin(ry, rect.height() / 2));
    } else if (element == QLatin1String("circle")) {
        checkAttributes({QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("r")});
        const double r = number(QStringLiteral("r"));
        m_painter.drawEllipse(
            QPointF(number(QStringLiteral("cx"), 0), number(QStringLiteral("cy"), 0)), r, r);
    } else if (element == QLatin1String("line")) {
        checkAttributes({QStringLiteral("x1"), QStringLiteral("y1"), QStringLiteral("x2"),
                         QStringLiteral("y2")});
        m_painter.drawLine(
            QPointF(number(QStringLiteral("x1"), 0), number(QStringLiteral("y1"), 0)),
            QPointF(number(QStringLiteral("x2"), 0), number(QStringLiteral("y2"), 0)));
    } else if (element == QLatin1String("polygon")) {
        checkAttributes({QStringLiteral("points")});
        m_painter.drawPolygon(points());
    } else {
        refuse(QStringLiteral("<%1> is not drawn by this renderer").arg(element));
    }
    // Walks to the shape's own end tag; comments and white space may stand in between. Malformed
    // XML also ends the loop, since atEnd() is then true, and renderSvgIcon reports it.
    m_xml.readNext();
    while (!m_xml.atEnd() && !m_xml.isEndElement()) {
        if (m_xml.isStartElement())
            refuse(QStringLiteral("<%1> cannot hold <%2>").arg(element, m_xml.name()));
        if (m_xml.isCharacters() && !m_xml.isWhitespace())
            refuse(QStringLiteral("<%1> cannot hold text").arg(element));
        m_xml.readNext();
    }
}

// Returns a null rectangle for a missing or unusable viewBox. An accepted one has a width and
// height above zero, so the caller can tell the two apart with isNull(). The origin may be
// negative.
QRectF viewBox(const QXmlStreamReader &xml)
{
    const QStringList numbers =
        xml.attributes()
            .value(QStringLiteral("viewBox"))
            .toString()
            .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    QList<double> values;
    for (const QString &number : numbers) {
        bool ok = false;
        values << number.toDouble(&ok);
        if (!ok)
            return {};
    }
    if (values.size() != 4 || values[2] <= 0 || values[3] <= 0)
        return {};
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace

SvgIconResult renderSvgIcon(const QByteArray &svg, int size)
{
    if (size <= 0)
        return {QImage(), QStringLiteral("size must be positive")};
    QXmlStreamReader xml(svg);
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (!xml.isStartElement() || xml.name() != QLatin1String("svg") ||
        xml.namespaceUri() != kSvgNamespace)
        return {QImage(), QStringLiteral("not an SVG drawing")};
    const QRectF box = viewBox(xml);
    if (box.isNull())
        return {QImage(), QStringLiteral("the <svg> root needs a viewBox of four numbers")};
    // A square icon keeps its proportions; a drawing that is not square would be stretched.
    if (!qFuzzyCompare(box.width(), box.height()))
        return {QImage(), QStringLiteral("the viewBox must be square")};

    // Paint set on the root would reach every shape in a desktop's renderer but not here.
    for (const QXmlStreamAttribute &attribute : xml.attributes()) {
        // Only the names are checked: width, height and version have no effect, as the size
        // argument alone sets the pixels.
        static const QSet<QString> kRootAttributes = {
            QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("viewBox"),
            QStringLiteral("version")};
        if (!kRootAttributes.contains(attribute.qualifiedName().toString()))
            return {
                QImage(),
                QStringLiteral("the <svg> root does not take %1").arg(attribute.qualifiedName())};
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painter transforms apply to a point in reverse order of the calls: the origin is subtracted
    // first, then the result is scaled. With viewBox "10 10 20 20" and size 40 the factor is 2,
    // and the point 15,10 becomes 5,0 and lands on pixel position 10,0.
    painter.scale(size / box.width(), size / box.height());
    painter.translate(-box.topLeft());

    IconPainter shapes(xml, painter);
    try {
        // Starts just inside the root. Any start tag goes to drawShape, which refuses what it does
        // not know, so groups and nested drawings end here as refusals.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement())
                shapes.drawShape();
            else if (xml.isCharacters() && !xml.isWhitespace())
                throw Refusal(
                    QStringLiteral("line %1: text outside a shape").arg(xml.lineNumber()));
        }
    } catch (const Refusal &refusal) {
        return {QImage(), refusal.why()};
    }
    // An XML error ends the loop just as the end of the document does, so it has to be told apart
    // here, or a half-read drawing would be returned as complete.
    if (xml.hasError())
        return {QImage(),
                QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())};
    // Painting must be finished before the image is copied into the result.
    painter.end();
    return {image, QString()};
}
