// The read and write scripts and the progress bar's stepping rule.

#include "transfer_script.h"

#include <QTest>

namespace {

// One word per step, waits and sent lines spelt out, so a script reads as a sentence.
QString describe(const TransferScript &script)
{
    QStringList words;
    for (const TransferStep &step : script) {
        switch (step.kind) {
        case TransferStep::Kind::Open:
            words << QStringLiteral("Open");
            break;
        case TransferStep::Kind::Purge:
            words << QStringLiteral("Purge");
            break;
        case TransferStep::Kind::Send:
            words << QStringLiteral("Send(%1)")
                         .arg(QString::fromLatin1(
                             step.text.toPercentEncoding(QByteArray(), QByteArray(), '%')));
            break;
        case TransferStep::Kind::Receive:
            words << QStringLiteral("Receive");
            break;
        case TransferStep::Kind::Close:
            words << QStringLiteral("Close");
            break;
        case TransferStep::Kind::Advance:
            words << QStringLiteral("Advance");
            break;
        case TransferStep::Kind::Wait:
            words << QStringLiteral("Wait(%1)").arg(step.waitMs);
            break;
        }
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

class tst_TransferScript : public QObject
{
    Q_OBJECT
private slots:
    void readScript();
    void writeScript();
    void stepProgress_data();
    void stepProgress();
};

void tst_TransferScript::readScript()
{
    QCOMPARE(describe(ReadScript()),
             QStringLiteral("Open Purge Send(S%0D%0A) Advance Wait(5500) Receive Advance "
                            "Send(R%0D%0A) Advance Wait(1500) Close Advance"));
}

void tst_TransferScript::writeScript()
{
    const QByteArray command = QByteArrayLiteral("U000808080808080808080820010007055F\r\n");
    QCOMPARE(describe(WriteScript(command)),
             QStringLiteral("Open Send(U000808080808080808080820010007055F%0D%0A) Advance "
                            "Wait(5500) Send(R%0D%0A) Advance Wait(1500) Purge Send(S%0D%0A) "
                            "Advance Wait(1000) Receive Advance Send(R%0D%0A) Close"));
}

// Each row steps a bar from `start` as often as `expected` has entries.
void tst_TransferScript::stepProgress_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("read from an empty bar") << 0 << kReadProgressStep << QList<int>{20, 40, 60, 80};
    QTest::newRow("read reaching exactly 100 does not wrap")
        << 40 << kReadProgressStep << QList<int>{60, 80, 100, 0};
    QTest::newRow("read from a full bar starts over")
        << 100 << kReadProgressStep << QList<int>{0, 20, 40, 60};
    QTest::newRow("write from an empty bar")
        << 0 << kWriteProgressStep << QList<int>{17, 34, 51, 68, 85};
    QTest::newRow("write past 100 from 85 starts over")
        << 85 << kWriteProgressStep << QList<int>{0, 17, 34, 51, 68};
    QTest::newRow("write from 99") << 99 << kWriteProgressStep << QList<int>{0, 17, 34, 51, 68};
    QTest::newRow("bar never set counts as empty")
        << -1 << kReadProgressStep << QList<int>{20, 40, 60, 80};
}

void tst_TransferScript::stepProgress()
{
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(QList<int>, expected);

    QList<int> positions;
    int position = start;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        position = StepProgress(position, step);
        positions << position;
    }
    QCOMPARE(positions, expected);
}

QTEST_APPLESS_MAIN(tst_TransferScript)
#include "tst_transferscript.moc"
