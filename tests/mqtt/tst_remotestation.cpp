#include <QTest>
class tst_RemoteStation : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_RemoteStation)
#include "tst_remotestation.moc"
