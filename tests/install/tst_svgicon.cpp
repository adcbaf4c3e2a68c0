// The icon drawings and the renderer that makes the theme's bitmaps from them: shapes land
// where and in the colour drawn at any size, the shipped drawings render at every size we
// install, and whatever a desktop's SVG renderer would draw differently is refused.

#include "svg_icon.h"

#include <QFile>
#include <QTest>

namespace {

QByteArray drawing(const QByteArray &viewBox, const QByteArray &shapes)
{
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" +
           viewBox + "\">\n" + shapes + "\n</svg>\n";
}

// Left half red, a blue bar along the bottom, a green triangle in the top right corner;
// the view box does not start at 0 so an offset that is not applied shows.
const QByteArray kFixture =
    drawing("10 10 20 20", "<title>fixture</title>\n"
                           "<rect x=\"10\" y=\"10\" width=\"10\" height=\"16\" fill=\"#ff0000\"/>\n"
                           "<line x1=\"10\" y1=\"29\" x2=\"30\" y2=\"29\" stroke=\"#0000ff\" "
                           "stroke-width=\"2\"/>\n"
                           "<polygon points=\"22,10 30,10 30,18\" fill=\"#00ff00\"/>");

QRgb pixelAt(const QImage &image, double x, double y)
{
    // x and y in view box units from its corner.
    return image.pixel(int(x / 20 * image.width()), int(y / 20 * image.height()));
}

} // namespace

class tst_SvgIcon : public QObject
{
    Q_OBJECT

private slots:
    void shapesLandWhereDrawn_data();
    void shapesLandWhereDrawn();
    void shippedIconsRender_data();
    void shippedIconsRender();
    void refusesWhatItCannotDrawFaithfully_data();
    void refusesWhatItCannotDrawFaithfully();
};

void tst_SvgIcon::shapesLandWhereDrawn_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16 pixels") << 16;
    QTest::newRow("256 pixels") << 256;
}

void tst_SvgIcon::shapesLandWhereDrawn()
{
    QFETCH(int, size);
    const SvgIconResult result = renderSvgIcon(kFixture, size);
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(result.image.size(), QSize(size, size));

    QCOMPARE(pixelAt(result.image, 2, 6), qRgba(255, 0, 0, 255));
    QCOMPARE(pixelAt(result.image, 18, 2), qRgba(0, 255, 0, 255));
    QCOMPARE(pixelAt(result.image, 14, 19.5), qRgba(0, 0, 255, 255));
    QCOMPARE(qAlpha(pixelAt(result.image, 14, 8)), 0); // nothing drawn there
    QCOMPARE(qAlpha(pixelAt(result.image, 5, 17)), 0); // below the red box
}

void tst_SvgIcon::shippedIconsRender_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    for (const char *name : {"org.zentrova.Vornex", "org.zentrova.Dulcavel"})
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%s at %d", name, size) << QString::fromLatin1(name) << size;
}

// Each icon is a rounded box filling the square: opaque in the middle, clear in the corner.
void tst_SvgIcon::shippedIconsRender()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFile file(QStringLiteral(ZENTROVA_ICON_DIR "/%1.svg").arg(name));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const SvgIconResult result = renderSvgIcon(file.readAll(), size);
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(result.image.size(), QSize(size, size));
    QCOMPARE(qAlpha(result.image.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(result.image.pixel(0, 0)), 0);
}

void tst_SvgIcon::refusesWhatItCannotDrawFaithfully_data()
{
    QTest::addColumn<QByteArray>("svg");
    const QByteArray box = "0 0 10 10";
    QTest::newRow("path element") << drawing(box, "<path d=\"M0 0 L10 10\"/>");
    QTest::newRow("group") << drawing(box, "<g><rect width=\"1\" height=\"1\"/></g>");
    QTest::newRow("shape inside a shape")
        << drawing(box, "<rect width=\"1\" height=\"1\"><circle r=\"1\"/></rect>");
    QTest::newRow("transform attribute")
        << drawing(box, "<rect width=\"1\" height=\"1\" transform=\"rotate(45)\"/>");
    QTest::newRow("style attribute")
        << drawing(box, "<rect width=\"1\" height=\"1\" style=\"fill:red\"/>");
    QTest::newRow("colour by name")
        << drawing(box, "<rect width=\"1\" height=\"1\" fill=\"red\"/>");
    QTest::newRow("short hex colour")
        << drawing(box, "<rect width=\"1\" height=\"1\" fill=\"#f00\"/>");
    QTest::newRow("length with a unit") << drawing(box, "<rect width=\"1px\" height=\"1\"/>");
    QTest::newRow("negative width") << drawing(box, "<rect width=\"-1\" height=\"1\"/>");
    QTest::newRow("circle without radius") << drawing(box, "<circle cx=\"5\" cy=\"5\"/>");
    QTest::newRow("polygon of two points") << drawing(box, "<polygon points=\"0,0 5,5\"/>");
    QTest::newRow("unknown line cap")
        << drawing(box, "<line x2=\"5\" stroke=\"#000000\" stroke-linecap=\"blunt\"/>");
    QTest::newRow("text in the drawing") << drawing(box, "hello");
    QTest::newRow("no view box") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    QTest::newRow("paint on the root")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\" "
                      "fill=\"#ff0000\"/>");
    QTest::newRow("view box not square") << drawing("0 0 10 20", "");
    QTest::newRow("view box of three numbers") << drawing("0 0 10", "");
    QTest::newRow("root is not svg") << QByteArray("<html xmlns=\"http://www.w3.org/2000/svg\"/>");
    QTest::newRow("svg outside its namespace") << QByteArray("<svg viewBox=\"0 0 1 1\"/>");
    QTest::newRow("broken XML") << drawing(box, "<rect width=\"1\" height=\"1\">");
}

void tst_SvgIcon::refusesWhatItCannotDrawFaithfully()
{
    QFETCH(QByteArray, svg);
    const SvgIconResult result = renderSvgIcon(svg, 32);
    QVERIFY(result.image.isNull());
    QVERIFY(!result.error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SvgIcon)
#include "tst_svgicon.moc"
