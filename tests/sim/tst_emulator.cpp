// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's line protocol, byte for byte, from a plain descriptor on its pty: what it
// answers to each command, what it stores, and every fault knob. Where a fault is "nothing
// sent", a later command serves as a fence: the box handles commands in order, so the
// fence's answer arrives after anything the earlier one could have produced.

#include "emulator.h"
#include "host_line.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray kDefaultImage = "00080808080808080808082001000705";
const QByteArray kDefaultAnswer = "S12" + kDefaultImage + "\r\n";
const QByteArray kReport = QByteArray("M122222200") + '\n';

QList<SequencerEmulator::TraceEntry> fromBox(const QList<SequencerEmulator::TraceEntry> &trace)
{
    QList<SequencerEmulator::TraceEntry> out;
    for (const SequencerEmulator::TraceEntry &entry : trace)
        if (!entry.fromHost)
            out << entry;
    return out;
}

} // namespace

class tst_Emulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void writeCommand_data();
    void writeCommand();
    void everyOtherPollIsIgnored();
    void silentAnswersNothing();
    void garbageReplacesEveryAnswer();
    void pacedAtTheLineRate();
    void wireModel_data();
    void wireModel();
    void garbledCommandIsNotObeyed();
    void lateAnswerWaits();
    void splitAnswerPausesInTheMiddle();
    void reopenedLineStillWorks();
    void traceRecordsBothDirections();
    void linkIsMadeAndRemoved();
    void stopHangsUpTheLine();

private:
    // Opens the program's end of the line as m_host and sends `commands` on it.
    bool openLineAndSend(const QByteArray &commands)
    {
        m_host = std::make_unique<HostLine>(m_box->slavePath());
        return m_host->isOpen() && m_host->send(commands);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SequencerEmulator> m_box;
    std::unique_ptr<HostLine> m_host;
};

void tst_Emulator::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_box = std::make_unique<SequencerEmulator>();
    m_box->setPaced(false);
    QVERIFY2(m_box->start(), qPrintable(m_box->errorString()));
}

void tst_Emulator::cleanup()
{
    m_host.reset();
    m_box.reset();
    m_dir.reset();
}

void tst_Emulator::answers_data()
{
    // Sent in one go; the answer is read up to the fence's answer ("M" CR LF, the report).
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray lettered = "3F0A0B0C0D0E0F101112132001FF07AB";
    QTest::newRow("S: lead, version, image, CR, LF")
        << QByteArray("S\r\n") << QByteArray() << false << QByteArray() << kDefaultAnswer;
    QTest::newRow("M: the report alone")
        << QByteArray() << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("R: nothing") << QByteArray("R\r\n") << QByteArray() << false << QByteArray()
                                << QByteArray();
    QTest::newRow("unknown command: nothing")
        << QByteArray("X\r\nSS\r\n\r\n") << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("S without CR still a command")
        << QByteArray("S\n") << QByteArray() << false << QByteArray() << kDefaultAnswer;
    QTest::newRow("S in lower-case hex") << QByteArray("S\r\n") << lettered << true << QByteArray()
                                         << "S12" + lettered.toLower() + "\r\n";
    QTest::newRow("S as stored, upper case")
        << QByteArray("S\r\n") << lettered << false << QByteArray() << "S12" + lettered + "\r\n";
    QTest::newRow("extra bytes after S") << QByteArray("S\r\n") << QByteArray() << false
                                         << QByteArray("XY") << kDefaultAnswer + "XY";
}

void tst_Emulator::answers()
{
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, image);
    QFETCH(bool, lowerCase);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, expected);
    if (!image.isEmpty())
        m_box->setStoredImage(image);
    m_box->setFaults({.lowerCaseHex = lowerCase, .extraBytes = extra});

    QVERIFY(openLineAndSend(commands + "M\r\n"));
    QCOMPARE(m_host->readUntil(kReport + extra), expected + kReport + extra);
    QCOMPARE(m_box->received(), commands + "M\r\n");
}

void tst_Emulator::writeCommand_data()
{
    // The box starts each row holding kInitial.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("ignoreWrites");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray kInitial = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    const QByteArray defaults = "U" + kDefaultImage + "5F\r\n";
    QTest::newRow("good checksum: stored") << defaults << false << kDefaultImage;
    QTest::newRow("checksum with letters: stored")
        << QByteArray("U0F0808080808080808080808010007AB99\r\n") << false
        << QByteArray("0F0808080808080808080808010007AB");
    QTest::newRow("wrong checksum: ignored") << "U" + kDefaultImage + "60\r\n" << false << kInitial;
    QTest::newRow("lower-case checksum: ignored") << "U" + kDefaultImage + "5f\r\n"
                                                  << false << kInitial;
    QTest::newRow("one character short: ignored") << "U" + kDefaultImage.left(31) + "5F\r\n"
                                                  << false << kInitial;
    QTest::newRow("writes ignored on request") << defaults << true << kInitial;
}

void tst_Emulator::writeCommand()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, ignoreWrites);
    QFETCH(QByteArray, stored);
    m_box->setStoredImage("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    m_box->setFaults({.ignoreWrites = ignoreWrites});

    // A write is never answered: the first bytes back are the settings answer.
    QVERIFY(openLineAndSend(command + "R\r\nS\r\n"));
    QCOMPARE(m_host->readUntil("\r\n"), "S12" + stored + "\r\n");
    QCOMPARE(m_box->storedImage(), stored);
}

void tst_Emulator::everyOtherPollIsIgnored()
{
    m_box->setFaults({.answerEveryOtherPoll = true});
    QVERIFY(openLineAndSend("M\r\nM\r\nM\r\nM\r\nM\r\nS\r\n"));
    QCOMPARE(m_host->readUntil(kDefaultAnswer), kReport + kReport + kReport + kDefaultAnswer);
}

void tst_Emulator::silentAnswersNothing()
{
    m_box->setFaults({.silent = true});
    QVERIFY(openLineAndSend("S\r\nM\r\n"));
    QTRY_COMPARE(m_box->received(), QByteArray("S\r\nM\r\n"));
    m_box->setFaults({});
    QVERIFY(m_host->send("M\r\n"));
    QCOMPARE(m_host->readUntil(kReport), kReport);
}

void tst_Emulator::garbageReplacesEveryAnswer()
{
    m_box->setFaults({.garbage = true});
    QVERIFY(openLineAndSend("M\r\n"));
    QTRY_VERIFY(!m_box->sent().isEmpty());
    const QByteArray noise = m_box->sent();
    QVERIFY(noise.size() <= 40);
    QVERIFY(noise != kReport);
    QCOMPARE(m_host->readUntil(noise), noise);
}

void tst_Emulator::pacedAtTheLineRate()
{
    m_box->setPaced(true);
    QVERIFY(openLineAndSend("M\r\n"));
    QCOMPARE(m_host->readUntil(kReport), kReport);
    // Spread over the line time: the last character leaves no sooner than ten character
    // times after the command came in (a late wake-up may bunch a few, never speed them up).
    const QList<SequencerEmulator::TraceEntry> trace = m_box->trace();
    QVERIFY(trace.first().fromHost);
    QByteArray out;
    int writes = 0;
    for (const auto &entry : trace) {
        if (!entry.fromHost) {
            out += entry.bytes;
            ++writes;
        }
    }
    QCOMPARE(out, kReport);
    QVERIFY(writes > 1);
    const qint64 span = trace.last().msecs - trace.first().msecs;
    QVERIFY2(span >= 41, qPrintable(QString::number(span)));
}

void tst_Emulator::wireModel_data()
{
    // A burst of ten "R" commands (the box answers none), and a line change once the box has
    // taken the first command: what follows is read as the line then stands. (A pty keeps
    // eight bits and no parity whatever it is told, so only the stop bits show the frame.)
    QTest::addColumn<bool>("change");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<tcflag_t>("frame");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("garbledAt"); // empty: every byte intact

    QTest::newRow("2400 8N1 raw all through")
        << false << speed_t(B2400) << tcflag_t(CS8) << true << QString();
    QTest::newRow("set again to 2400 8N1 raw")
        << true << speed_t(B2400) << tcflag_t(CS8) << true << QString();
    QTest::newRow("9600 mid-burst")
        << true << speed_t(B9600) << tcflag_t(CS8) << true << QStringLiteral("9600");
    QTest::newRow("1200 mid-burst")
        << true << speed_t(B1200) << tcflag_t(CS8) << true << QStringLiteral("1200");
    QTest::newRow("two stop bits")
        << true << speed_t(B2400) << tcflag_t(CS8 | CSTOPB) << true << QStringLiteral("2400 8N2");
    QTest::newRow("output processing on")
        << true << speed_t(B2400) << tcflag_t(CS8) << false << QStringLiteral("2400 8N1 cooked");
    QTest::newRow("38400, two stop bits, cooked")
        << true << speed_t(B38400) << tcflag_t(CS8 | CSTOPB) << false
        << QStringLiteral("38400 8N2 cooked");
}

void tst_Emulator::wireModel()
{
    QFETCH(bool, change);
    QFETCH(speed_t, speed);
    QFETCH(tcflag_t, frame);
    QFETCH(bool, raw);
    QFETCH(QString, garbledAt);
    const QString path = m_dir->filePath(QStringLiteral("trace.txt"));
    QVERIFY(m_box->setTraceFile(path));

    const QByteArray burst = QByteArray("R\r\n").repeated(30);
    QElapsedTimer sinceWritten;
    sinceWritten.start();
    QVERIFY(openLineAndSend(burst));
    if (change) {
        QVERIFY(QTest::qWaitFor([&] { return m_box->received().size() >= 3; }, 5000));
        QVERIFY(m_host->setLine(speed, frame, raw));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_box->received().size(), burst.size(), 10000);
    // Taken no faster than the line carries them: 90 characters need 375 ms.
    QVERIFY2(sinceWritten.elapsed() >= 375, qPrintable(QString::number(sinceWritten.elapsed())));
    const QList<SequencerEmulator::TraceEntry> trace = m_box->trace();

    // Intact up to the change, garbled from there on: each garbled byte reads as NUL.
    const QByteArray received = m_box->received();
    const QByteArray garbled = m_box->garbled();
    if (garbledAt.isEmpty()) {
        QCOMPARE(received, burst);
        QVERIFY(garbled.isEmpty());
    } else {
        QVERIFY2(!garbled.isEmpty(), "changed too late: the whole burst had arrived");
        QVERIFY(burst.endsWith(garbled));
        const qsizetype intact = burst.size() - garbled.size();
        QVERIFY2(intact >= 3, qPrintable(QString::number(intact)));
        QCOMPARE(received, burst.left(intact) + QByteArray(garbled.size(), '\0'));
    }
    QByteArray fromHost;
    for (const SequencerEmulator::TraceEntry &entry : trace) {
        QVERIFY(entry.fromHost);
        fromHost += entry.bytes;
        if (!entry.garbledAt.isEmpty())
            QCOMPARE(entry.garbledAt, garbledAt);
    }
    QCOMPARE(fromHost, burst);

    QVERIFY(m_box->setTraceFile(QString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(text.contains(" garbled at "), !garbledAt.isEmpty());
    if (!garbledAt.isEmpty())
        QVERIFY2(text.endsWith("\" garbled at " + garbledAt.toUtf8() + '\n'), text.constData());
}

void tst_Emulator::garbledCommandIsNotObeyed()
{
    // A poll whose bytes go out at the wrong speed: the box reads NULs, answers nothing, and
    // the junk spoils the next command up to its line end, as on a real box.
    QVERIFY(openLineAndSend("M\r\n"));
    QVERIFY(m_host->setLine(B9600));
    QTRY_COMPARE_WITH_TIMEOUT(m_box->received().size(), 3, 5000);
    QVERIFY(m_box->garbled().endsWith("\n"));

    QVERIFY(m_host->setLine(B2400));
    QVERIFY(m_host->send("M\r\nS\r\n"));
    QCOMPARE(m_host->readUntil(kDefaultAnswer), kDefaultAnswer);
    QCOMPARE(m_box->received().right(6), QByteArray("M\r\nS\r\n"));
    QCOMPARE(m_box->sent(), kDefaultAnswer);
}

void tst_Emulator::lateAnswerWaits()
{
    m_box->setFaults({.replyDelayMs = 300});
    QVERIFY(openLineAndSend("M\r\n"));
    QCOMPARE(m_host->readUntil(kReport), kReport);
    const QList<SequencerEmulator::TraceEntry> trace = m_box->trace();
    QCOMPARE(fromBox(trace).size(), 1);
    QVERIFY(!trace.last().fromHost);
    QVERIFY(trace.last().msecs - trace[trace.size() - 2].msecs >= 300);
}

void tst_Emulator::splitAnswerPausesInTheMiddle()
{
    m_box->setFaults({.splitReplyGapMs = 250});
    QVERIFY(openLineAndSend("S\r\n"));
    QCOMPARE(m_host->readUntil(kDefaultAnswer), kDefaultAnswer);
    const QList<SequencerEmulator::TraceEntry> answer = fromBox(m_box->trace());
    QCOMPARE(answer.size(), 2);
    QCOMPARE(answer[0].bytes + answer[1].bytes, kDefaultAnswer);
    QCOMPARE(answer[0].bytes.size(), kDefaultAnswer.size() / 2);
    QVERIFY(answer[1].msecs - answer[0].msecs >= 250);
}

void tst_Emulator::reopenedLineStillWorks()
{
    // The programs close and reopen the port at will; the box's own slave keeps the pty up.
    {
        HostLine first(m_box->slavePath());
        QVERIFY(first.isOpen());
        QVERIFY(first.send("M\r\n"));
        QCOMPARE(first.readUntil(kReport), kReport);
    }
    HostLine second(m_box->slavePath());
    QVERIFY(second.isOpen());
    QVERIFY(second.send("S\r\n"));
    QCOMPARE(second.readUntil(kDefaultAnswer), kDefaultAnswer);
}

void tst_Emulator::traceRecordsBothDirections()
{
    const QString path = m_dir->filePath(QStringLiteral("trace.txt"));
    QVERIFY(m_box->setTraceFile(path));
    QVERIFY(openLineAndSend("M\r\n"));
    QCOMPARE(m_host->readUntil(kReport), kReport);

    // The program's characters as the box took them, one after the other (a late wake-up
    // may take two in one entry), then the answer.
    const QList<SequencerEmulator::TraceEntry> trace = m_box->trace();
    QByteArray fromHost;
    for (qsizetype i = 0; i + 1 < trace.size(); ++i) {
        QVERIFY(trace[i].fromHost);
        QVERIFY(trace[i].garbledAt.isEmpty());
        QVERIFY(i == 0 || trace[i].msecs >= trace[i - 1].msecs);
        fromHost += trace[i].bytes;
    }
    QCOMPARE(fromHost, QByteArray("M\r\n"));
    QCOMPARE(trace.last().bytes, kReport);
    QVERIFY(!trace.last().fromHost);

    QVERIFY(m_box->setTraceFile(QString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), trace.size() + 1);
    QCOMPARE(lines.takeLast(), QByteArray());
    QVERIFY2(lines.takeLast().endsWith(" < 4D 31 32 32 32 32 32 32 30 30 0A  \"M122222200\\n\""),
             lines.constLast().constData());
    QByteArray hex;
    QByteArray text;
    for (const QByteArray &line : lines) {
        QVERIFY2(line.contains(" > "), line.constData());
        const QByteArray fields = line.mid(line.indexOf(" > ") + 3);
        hex += fields.left(fields.indexOf("  \"")) + ' ';
        text += fields.mid(fields.indexOf('"') + 1).chopped(1);
    }
    QCOMPARE(hex, QByteArray("4D 0D 0A "));
    QCOMPARE(text, QByteArray("M\\r\\n"));

    m_box->clearTrace();
    QVERIFY(m_box->trace().isEmpty());
    QVERIFY(m_box->received().isEmpty());
}

void tst_Emulator::linkIsMadeAndRemoved()
{
    const QString link = m_dir->filePath(QStringLiteral("COM1"));
    // A stale link from an earlier run is replaced, not refused.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone")), link));
    {
        SequencerEmulator box;
        QVERIFY2(box.start(link), qPrintable(box.errorString()));
        QCOMPARE(QFile::symLinkTarget(link), box.slavePath());
    }
    QVERIFY(!QFileInfo(link).isSymLink());

    // Anything that is not a link is someone else's and stays.
    QFile file(link);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    SequencerEmulator box;
    QVERIFY(!box.start(link));
    QVERIFY(box.errorString().contains(link));
    QVERIFY(QFileInfo(link).isFile());
}

void tst_Emulator::stopHangsUpTheLine()
{
    const QString link = m_dir->filePath(QStringLiteral("COM1"));
    QVERIFY(m_box->start(link));
    const QString slave = m_box->slavePath();
    HostLine host(link);
    QVERIFY(host.isOpen());
    QVERIFY(m_box->running());
    m_box->stop();
    QVERIFY(!m_box->running());
    QVERIFY(!host.send("M\r\n"));
    // The entry dangles, as a pulled adapter's would, and never reaches a pty reusing the
    // number; the destructor clears it away.
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave + QStringLiteral("-unplugged"));
    m_box.reset();
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(tst_Emulator)
#include "tst_emulator.moc"
