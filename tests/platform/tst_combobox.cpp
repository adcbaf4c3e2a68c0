// SPDX-License-Identifier: GPL-3.0-or-later
#include "combo_box.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// Checks when TComboBox emits Change and which index it then reports. Setting the index from code
// is silent, while a pick by key and a typed character give one signal each. Text that is no item
// leaves the index at -1. Each test builds its own box, and those that send keys first wait until
// it is on screen.
class tst_ComboBox : public QObject
{
    Q_OBJECT
private slots:
    void setFromCode_data();
    void setFromCode();
    void userPicks();
    void typing();
};

void tst_ComboBox::setFromCode_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("index");

    QTest::newRow("pick-only, an item") << false << 8 << 8;
    // The box holds 20 items, 0 to 19, so 20 is the first index out of range.
    QTest::newRow("pick-only, past the last") << false << 20 << -1;
    QTest::newRow("editable, an item") << true << 2 << 2;
    QTest::newRow("editable, -1") << true << -1 << -1;
}

void tst_ComboBox::setFromCode()
{
    QFETCH(bool, editable);
    QFETCH(int, set);
    QFETCH(int, index);
    TComboBox box;
    box.setEditable(editable);
    for (int i = 0; i < 20; ++i)
        box.addItem(QString::number(i));
    // Starts from 5 so that every row moves the index; the spy comes afterwards and sees only the
    // second call.
    box.setItemIndex(5);
    QSignalSpy spy(&box, &TComboBox::Change);
    box.setItemIndex(set);
    QCOMPARE(box.ItemIndex(), index);
    QCOMPARE(spy.count(), 0);
}

void tst_ComboBox::userPicks()
{
    TComboBox box;
    box.addItems({"20 ms", "30 ms", "40 ms"});
    box.setDropDownCount(3);
    QCOMPARE(box.maxVisibleItems(), 3);
    box.setItemIndex(0);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy spy(&box, &TComboBox::Change);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.ItemIndex(), 1);
    QCOMPARE(spy.count(), 1);
}

void tst_ComboBox::typing()
{
    TComboBox box;
    box.setEditable(true);
    box.addItems({"1", "2", "3", "4"});
    box.setText(QStringLiteral(" 1"));
    QCOMPARE(box.ItemIndex(), -1);
    QCOMPARE(box.Text(), QStringLiteral(" 1"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy spy(&box, &TComboBox::Change);

    // From -1 the key goes to the first item, so the index becomes 0.
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.ItemIndex(), 0);
    QCOMPARE(spy.count(), 1);

    // Typing after the pick leaves no item chosen and keeps what was typed where it was typed.
    box.lineEdit()->setCursorPosition(1);
    QTest::keyClicks(box.lineEdit(), QStringLiteral("0"));
    QCOMPARE(box.Text(), QStringLiteral("10"));
    QCOMPARE(box.ItemIndex(), -1);
    QCOMPARE(spy.count(), 2);
    QTest::keyClick(box.lineEdit(), Qt::Key_Left);
    // The cursor stands between "1" and "0", hence "150"; had typing moved it to the end, this
    // would give "105".
    QTest::keyClicks(box.lineEdit(), QStringLiteral("5"));
    QCOMPARE(box.Text(), QStringLiteral("150"));
    QCOMPARE(spy.count(), 3);

    // An editable QComboBox by default adds the typed text as an item on Return; here the list
    // must stay at four.
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.ItemIndex(), -1);
}

QTEST_MAIN(tst_ComboBox)
#include "tst_combobox.moc"
