// SPDX-License-Identifier: GPL-3.0-or-later
// The options file when the program dies in the middle of saving it: a real process saves
// through the monitor's writer and is killed with SIGKILL at a random moment, over and over.
// Whatever the moment, the file must be whole: the old seven lines or the new ones, never
// torn, never empty, never missing.

#include "options_file.h"
#include "saved_options.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/types.h>
#include <thread>

namespace {

// Kills that found a file to check, per row; a kill before the first save was committed
// checks nothing, so kills go on until this many did, within kMostKills.
constexpr int kCheckedKills = 40;
constexpr int kMostKills = 400;
// Kills land from at once to somewhat past one whole save of the long banner, file and
// folder flushed, also on a machine busy with other saves. On a machine so loaded that the
// first save takes longer, every kill that came before it widens the range, up to the cap.
constexpr int kLatestKillMicros = 8000;
constexpr int kLatestKillCapMicros = 2000000;

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

class tst_KilledSave : public QObject
{
    Q_OBJECT
private slots:
    void fileIsOldOrNewWhereverTheKillLands_data();
    void fileIsOldOrNewWhereverTheKillLands();
};

void tst_KilledSave::fileIsOldOrNewWhereverTheKillLands_data()
{
    QTest::addColumn<bool>("fileBefore");
    QTest::newRow("an older file is being replaced") << true;
    QTest::newRow("no file before the first save") << false;
}

void tst_KilledSave::fileIsOldOrNewWhereverTheKillLands()
{
    QFETCH(bool, fileBefore);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(kOptionsFileName));
    const QByteArray oldText = FormatOptionsText(OldOptions());
    const QByteArray newText = FormatOptionsText(NewOptions());

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int checked = 0;
    int kill = 0;
    int latestKillMicros = kLatestKillMicros;
    for (; kill < kMostKills && checked < kCheckedKills; ++kill) {
        if (!fileBefore)
            QFile::remove(path);
        else if (kill == 0)
            QVERIFY(Write_Options_File(path, OldOptions()).isEmpty());

        QProcess saver;
        saver.setProgram(QStringLiteral(ZENTROVA_OPTIONS_SAVER));
        saver.setArguments({path});
        saver.start();
        QVERIFY2(saver.waitForStarted(), qPrintable(saver.errorString()));
        QVERIFY2(saver.waitForReadyRead(10000), "the saver never began saving");
        QCOMPARE(saver.readLine(), QByteArray("saving\n"));
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(latestKillMicros)));
        QCOMPARE(::kill(pid_t(saver.processId()), SIGKILL), 0);
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        const QByteArray found = contentOf(path);
        if (!fileBefore && found == "<no file>") {
            // Killed before its first save was committed: nothing was promised.
            latestKillMicros = std::min(latestKillMicros * 3 / 2, kLatestKillCapMicros);
            continue;
        }
        ++checked;
        const QString where =
            QStringLiteral("kill %1, seed %2: %3 bytes").arg(kill + 1).arg(seed).arg(found.size());
        QVERIFY2(found == oldText || found == newText, qPrintable(where));

        // And the monitor reads it back as the options it was.
        MonitorConfig read;
        QVERIFY2(Read_Options_File(path, read).isEmpty(), qPrintable(where));
        QVERIFY2(read == OldOptions() || read == NewOptions(), qPrintable(where));
    }
    QVERIFY2(checked >= kCheckedKills, qPrintable(QStringLiteral("only %1 of %2 kills found a file "
                                                                 "to check, seed %3")
                                                      .arg(checked)
                                                      .arg(kill)
                                                      .arg(seed)));
}

QTEST_GUILESS_MAIN(tst_KilledSave)
#include "tst_killedsave.moc"
