// SPDX-License-Identifier: GPL-3.0-or-later
// Which adapters are plugged in and which COMn reaches each, on real folders: emulator
// pseudo-terminals stand in for the adapters behind stable names in a by-id folder of the
// test's own, and the makers' details, which a pseudo-terminal has none of, come from a
// table the test gives. The COM ports of the station folder are all entries the test made:
// nothing here looks at the machine's own ports.

#include "emulator.h"
#include "no_display.h"
#include "serial_ports.h"
#include "test_files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

const QString kFtdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A1234567-if00-port0");
const QString kPlain = QStringLiteral("usb-1a86_USB_Serial-if00-port0");
const QString kGone = QStringLiteral("usb-Prolific_PL2303_GONE-if00-port0");

} // namespace

class tst_SerialPorts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void adaptersByStableName();
    void describe_data();
    void describe();
    void entriesAreOnlyComNames();
    void listingShowsEntriesThenAdapters();
    void makePortLink_data();
    void makePortLink();
    void makePortLinkInAFolderNotOurs();
    void programsListPorts_data();
    void programsListPorts();

private:
    QString byId(const QString &name) const { return m_byId.filePath(name); }
    QString station(const QString &name) const { return m_station.filePath(name); }
    SerialPorts ports() const;

    QTemporaryDir m_station;
    QTemporaryDir m_byId;
    // [0] behind the FTDI name, [1] behind the plain one, [2] behind no stable name.
    std::unique_ptr<SequencerEmulator> m_boxes[3];
    QHash<QString, AdapterDetails> m_details;
};

SerialPorts tst_SerialPorts::ports() const
{
    const QHash<QString, AdapterDetails> details = m_details;
    return SerialPorts(m_station.path(), m_byId.path(),
                       [details](const QString &device) -> std::optional<AdapterDetails> {
                           if (!details.contains(device))
                               return std::nullopt;
                           return details.value(device);
                       });
}

void tst_SerialPorts::init()
{
    QVERIFY(m_station.isValid());
    QVERIFY(m_byId.isValid());
    for (auto &box : m_boxes) {
        box = std::make_unique<SequencerEmulator>();
        QVERIFY2(box->start(), qPrintable(box->errorString()));
    }
    // As udev makes them: relative links beside each other would do as well as these.
    QVERIFY(QFile::link(m_boxes[0]->slavePath(), byId(kFtdi)));
    QVERIFY(QFile::link(m_boxes[1]->slavePath(), byId(kPlain)));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"), byId(kGone)));
    m_details.insert(
        m_boxes[0]->slavePath(),
        {QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"), QStringLiteral("A1234567")});

    // COM1 by the stable name, COM2 straight to the device behind the plain name, COM3 to an
    // adapter that is not plugged in, COM4 to a device that is no adapter.
    QVERIFY(QFile::link(byId(kFtdi), station(QStringLiteral("COM1"))));
    QVERIFY(QFile::link(m_boxes[1]->slavePath(), station(QStringLiteral("COM2"))));
    QVERIFY(QFile::link(byId(kGone), station(QStringLiteral("COM3"))));
    QVERIFY(QFile::link(m_boxes[2]->slavePath(), station(QStringLiteral("COM4"))));
}

void tst_SerialPorts::cleanup()
{
    for (auto &box : m_boxes)
        box.reset();
    for (QTemporaryDir *dir : {&m_station, &m_byId}) {
        QDir folder(dir->path());
        for (const QString &name : folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot))
            QVERIFY(folder.remove(name) || QDir(folder.filePath(name)).removeRecursively());
    }
    m_details.clear();
}

void tst_SerialPorts::adaptersByStableName()
{
    const QList<SerialAdapter> adapters = ports().adapters();
    // The stable name of an unplugged adapter is no adapter.
    QCOMPARE(adapters.size(), 2);
    const SerialAdapter &plain = adapters[0];
    const SerialAdapter &ftdi = adapters[1];
    QCOMPARE(plain.name, byId(kPlain));
    QCOMPARE(plain.device, QFileInfo(m_boxes[1]->slavePath()).canonicalFilePath());
    QCOMPARE(plain.details.maker, QString());
    QCOMPARE(plain.title(), kPlain);
    // Reached through the device's own path, not the stable name: the same node all the same.
    QCOMPARE(plain.linkedAs, 2);

    QCOMPARE(ftdi.name, byId(kFtdi));
    QCOMPARE(ftdi.details.maker, QStringLiteral("FTDI"));
    QCOMPARE(ftdi.details.product, QStringLiteral("FT232R USB UART"));
    QCOMPARE(ftdi.details.serialNumber, QStringLiteral("A1234567"));
    QCOMPARE(ftdi.linkedAs, 1);

    // Unlinked: the adapter is still listed, reached by no COMn.
    QVERIFY(QFile::remove(station(QStringLiteral("COM1"))));
    QCOMPARE(ports().adapters().at(1).linkedAs, 0);
}

void tst_SerialPorts::describe_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected"); // "@2": the canonical path of the third box

    QTest::newRow("adapter with details, by its stable name")
        << 1 << QStringLiteral("COM1 \u2192 FTDI FT232R USB UART, serial A1234567");
    QTest::newRow("adapter without details, by its device")
        << 2 << QStringLiteral("COM2 \u2192 ") + kPlain;
    QTest::newRow("link to an adapter not plugged in")
        << 3 << QStringLiteral("COM3 \u2192 nothing there");
    QTest::newRow("device that is no adapter") << 4 << QStringLiteral("COM4 \u2192 @2");
    QTest::newRow("port 0") << 0 << QStringLiteral("COM0 \u2192 nothing there");
}

void tst_SerialPorts::describe()
{
    QFETCH(int, port);
    QFETCH(QString, expected);
    expected.replace(QStringLiteral("@2"), QFileInfo(m_boxes[2]->slavePath()).canonicalFilePath());
    QCOMPARE(ports().describe(port), expected);
}

void tst_SerialPorts::entriesAreOnlyComNames()
{
    for (const char *name : {"COM01", "COMX", "COM1.bak", "com5", "COM"})
        QVERIFY(QFile::link(m_boxes[2]->slavePath(), station(QString::fromLatin1(name))));
    QVERIFY(writeFile(station(QStringLiteral("COM12")), "not a device"));

    const QList<PortEntry> entries = ports().entries();
    QList<int> numbers;
    for (const PortEntry &entry : entries)
        numbers << entry.port;
    QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 12}));
    QCOMPARE(entries[0].linkTarget, byId(kFtdi));
    QCOMPARE(entries[0].device, QFileInfo(m_boxes[0]->slavePath()).canonicalFilePath());
    QCOMPARE(entries[2].linkTarget, byId(kGone));
    QCOMPARE(entries[2].device, QString());
    QCOMPARE(entries[4].linkTarget, QString());
    QCOMPARE(entries[4].device, station(QStringLiteral("COM12")));
}

void tst_SerialPorts::listingShowsEntriesThenAdapters()
{
    const QStringList lines = ports().listing().split(u'\n');
    const QString ftdiDevice = QFileInfo(m_boxes[0]->slavePath()).canonicalFilePath();
    const QStringList expected = {
        QStringLiteral("Ports in %1:").arg(m_station.path()),
        QStringLiteral("  COM1 \u2192 FTDI FT232R USB UART, serial A1234567 (link to %1)")
            .arg(byId(kFtdi)),
        QStringLiteral("  COM2 \u2192 %1 (link to %2)").arg(kPlain, m_boxes[1]->slavePath()),
        QStringLiteral("  COM3 \u2192 nothing there (link to %1, which is missing)")
            .arg(byId(kGone)),
        QStringLiteral("  COM4 \u2192 %1 (link to %2)")
            .arg(QFileInfo(m_boxes[2]->slavePath()).canonicalFilePath(), m_boxes[2]->slavePath()),
        QStringLiteral("Adapters in %1:").arg(m_byId.path()),
        QStringLiteral("  %1").arg(byId(kPlain)),
        QStringLiteral("    maker -, product -, serial -"),
        QStringLiteral("    device %1, linked as COM2")
            .arg(QFileInfo(m_boxes[1]->slavePath()).canonicalFilePath()),
        QStringLiteral("  %1").arg(byId(kFtdi)),
        QStringLiteral("    maker FTDI, product FT232R USB UART, serial A1234567"),
        QStringLiteral("    device %1, linked as COM1").arg(ftdiDevice),
        QString(),
    };
    QCOMPARE(lines, expected);
}

void tst_SerialPorts::makePortLink_data()
{
    // before: what stands as COM1 ("" nothing, "link", "file", "folder").
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("made");

    QTest::newRow("no entry yet") << "" << true;
    QTest::newRow("a link is replaced") << "link" << true;
    QTest::newRow("a dangling link is replaced") << "dangling" << true;
    QTest::newRow("a file is never replaced") << "file" << false;
    QTest::newRow("a folder is never replaced") << "folder" << false;
}

void tst_SerialPorts::makePortLink()
{
    QFETCH(QString, before);
    QFETCH(bool, made);
    const QString entry = station(QStringLiteral("COM7"));
    if (before == QLatin1String("link"))
        QVERIFY(QFile::link(m_boxes[2]->slavePath(), entry));
    else if (before == QLatin1String("dangling"))
        QVERIFY(QFile::link(byId(kGone), entry));
    else if (before == QLatin1String("file"))
        QVERIFY(writeFile(entry, "kept"));
    else if (before == QLatin1String("folder"))
        QVERIFY(QDir(m_station.path()).mkdir(QStringLiteral("COM7")));
    const QStringList entriesBefore =
        QDir(m_station.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString error = MakePortLink(m_station.path(), 7, byId(kFtdi));

    // No temporary name is left behind either way.
    QStringList entriesAfter =
        QDir(m_station.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    if (before.isEmpty())
        entriesAfter.removeOne(QStringLiteral("COM7"));
    QCOMPARE(entriesAfter, entriesBefore);
    if (made) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(entry).symLinkTarget(), byId(kFtdi));
        QCOMPARE(ports().describe(7),
                 QStringLiteral("COM7 \u2192 FTDI FT232R USB UART, serial A1234567"));
        return;
    }
    QCOMPARE(error, QStringLiteral("%1 is not a link; it is left as it is. Move it away to link "
                                   "an adapter as COM7.")
                        .arg(entry));
    if (before == QLatin1String("file"))
        QCOMPARE(readFile(entry), QByteArray("kept"));
    else
        QVERIFY(QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink());
}

void tst_SerialPorts::makePortLinkInAFolderNotOurs()
{
    // The station folder belongs to someone else: the link is refused with the system's
    // reason, and the old link stays.
    const QString entry = station(QStringLiteral("COM1"));
    const QString folder = m_station.path();
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const QString target = byId(kPlain);
    const std::optional<QByteArray> error =
        runUnprivileged([folder, target] { return MakePortLink(folder, 1, target).toUtf8(); });
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    QVERIFY(error);
    QCOMPARE(QString::fromUtf8(*error),
             QStringLiteral("Cannot make a link in %1: Permission denied").arg(folder));
    QCOMPARE(QFileInfo(entry).symLinkTarget(), byId(kFtdi));
}

void tst_SerialPorts::programsListPorts_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Vornex") << QStringLiteral(VORNEX_PROGRAM);
    QTest::newRow("Dulcavel") << QStringLiteral(DULCAVEL_PROGRAM);
}

void tst_SerialPorts::programsListPorts()
{
    QFETCH(QString, program);
    // No display: the list needs none. The machine's own adapters are not known here, so
    // only the station's part of the listing is compared.
    QProcess process;
    process.setProcessEnvironment(noDisplayEnvironment());
    process.start(program,
                  {QStringLiteral("--station"), m_station.path(), QStringLiteral("--list-ports")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    QVERIFY(lines.size() > 5);
    QCOMPARE(lines[0], QStringLiteral("Ports in %1:").arg(m_station.path()));
    // The programs look for adapters in the system's by-id folder, where the test's stable
    // names are not: COM1 is a device like any other to them.
    QCOMPARE(lines[1],
             QStringLiteral("  COM1 \u2192 %1 (link to %2)")
                 .arg(QFileInfo(m_boxes[0]->slavePath()).canonicalFilePath(), byId(kFtdi)));
    QCOMPARE(lines[3], QStringLiteral("  COM3 \u2192 nothing there (link to %1, which is missing)")
                           .arg(byId(kGone)));
}

QTEST_GUILESS_MAIN(tst_SerialPorts)
#include "tst_serialports.moc"
