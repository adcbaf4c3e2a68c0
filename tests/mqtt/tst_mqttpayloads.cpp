#include <QTest>
class tst_MqttPayloads : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_MqttPayloads)
#include "tst_mqttpayloads.moc"
