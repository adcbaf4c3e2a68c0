#include <QTest>
class tst_MqttSettings : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(tst_MqttSettings)
#include "tst_mqttsettings.moc"
