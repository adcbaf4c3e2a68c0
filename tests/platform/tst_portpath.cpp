// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule from port number to device path, checked on real folder entries. Nothing is
// opened: the fall-back paths are only computed, since /dev/ttyS0 may be the console.

#include "port_path.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Sets up at most one COM entry in a fresh folder, asks ResolvePortPath() for a port and compares
// the answer. An entry in the folder comes before the fall-back to /dev/ttyS, a link whose target
// is missing is an error, and so is a port below 1. A result has either a path or an error text,
// and each row checks the side it expects.
class tst_PortPath : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
};

void tst_PortPath::resolve_data()
{
    // entry: what stands in the folder as COM<entryNumber> ("link", "dangling", "file",
    // "" for nothing). expected: the path, with "@" for the folder; empty when it must fail.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("entryNumber");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("link in the folder wins") << "link" << 3 << 3 << "@/COM3"
                                             << "";
    QTest::newRow("regular file is still the entry") << "file" << 1 << 1 << "@/COM1"
                                                     << "";
    QTest::newRow("no entry: COM1 is ttyS0") << "" << 0 << 1 << "/dev/ttyS0"
                                             << "";
    QTest::newRow("no entry: COM4 is ttyS3") << "" << 0 << 4 << "/dev/ttyS3"
                                             << "";
    // The number has to match whole, not as a prefix. The fall-back counts from 0, so port 11
    // gives ttyS10.
    QTest::newRow("COM1 does not stand for COM11") << "link" << 1 << 11 << "/dev/ttyS10"
                                                   << "";
    QTest::newRow("entry of another number: fall-back") << "link" << 2 << 1 << "/dev/ttyS0"
                                                        << "";
    // No fall-back here: the entry exists, so the error names the link and its missing target.
    QTest::newRow("dangling link names its target")
        << "dangling" << 2 << 2 << ""
        << "@/COM2 -> @/unplugged-adapter: No such file";
    QTest::newRow("port 0 names no device") << "" << 0 << 0 << ""
                                            << "port 0";
    // COM1 is there to show that the sign is not simply dropped.
    QTest::newRow("negative port names no device") << "link" << 1 << -1 << ""
                                                   << "port -1";
}

void tst_PortPath::resolve()
{
    QFETCH(QString, entry);
    QFETCH(int, entryNumber);
    QFETCH(int, port);
    QFETCH(QString, expected);
    QFETCH(QString, errorPart);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("COM%1").arg(entryNumber));
    if (entry == QLatin1String("link")) {
        // The target has to exist or the link would count as dangling. The expected path is still
        // the link's own name, not this file's.
        QFile device(dir.filePath(QStringLiteral("device")));
        QVERIFY(device.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device.fileName(), name));
    } else if (entry == QLatin1String("dangling")) {
        // The target is never created, which is what makes the link dangle.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("unplugged-adapter")), name));
    } else if (entry == QLatin1String("file")) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const PortPath resolved = ResolvePortPath(port, dir.path());
    // The folder's name is known only at run time, so the "@" of the table is filled in here, for
    // path and error alike.
    expected.replace(QLatin1Char('@'), dir.path());
    errorPart.replace(QLatin1Char('@'), dir.path());
    QCOMPARE(resolved.path, expected);
    if (expected.isEmpty()) {
        // Only a part is compared, so the error may say more around it.
        QVERIFY2(resolved.error.contains(errorPart), qPrintable(resolved.error));
    } else {
        QVERIFY(resolved.error.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_PortPath)
#include "tst_portpath.moc"
