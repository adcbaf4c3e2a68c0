// SPDX-License-Identifier: GPL-3.0-or-later
// A file name's bytes survive the way to text and back, UTF-8 or not; UTF-8 reads as ever.

#include "native_path.h"

#include <QTest>

// Takes file names as raw bytes to text with PathFromNative() and back with NativePath(), and
// expects the very same bytes. PathIsText() must tell from the text alone whether the name was
// valid UTF-8. Each row is one name, valid or broken in its own way.
class tst_NativePath : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
};

void tst_NativePath::roundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("text"); // the name is UTF-8
    QTest::newRow("ASCII") << QByteArray("/home/op/mast.zts") << true;
    QTest::newRow("UTF-8 e acute") << QByteArray("caf\xC3\xA9.zts") << true;
    QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x93\xA1.zts") << true;
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9.zts") << false;
    // The literal is split because a hex escape would otherwise swallow the "b" as one more digit.
    QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                          "b")
                                            << false;
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b")
                                    << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80.zts") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("sequence cut at the end") << QByteArray("mast\xC3") << false;
    // These bytes would decode to U+DC80, a lone surrogate, which UTF-8 does not allow.
    QTest::newRow("the bytes that look kept, as UTF-8") << QByteArray("\xED\xB2\x80") << false;
}

void tst_NativePath::roundTrip()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, text);
    const QString path = PathFromNative(name);
    QCOMPARE(NativePath(path), name);
    QCOMPARE(PathIsText(path), text);
    // U+FFFD is what a plain decode puts in place of bad bytes, and the bytes could not be
    // recovered from it.
    if (text)
        QCOMPARE(path, QString::fromUtf8(name));
    else
        QVERIFY(!path.contains(QChar(0xFFFD)));
}

QTEST_GUILESS_MAIN(tst_NativePath)
#include "tst_nativepath.moc"
