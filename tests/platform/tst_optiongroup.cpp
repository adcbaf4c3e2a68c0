// SPDX-License-Identifier: GPL-3.0-or-later
#include "option_group.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Clicks an option button on its indicator, the part that always takes the click.
void pick(QAbstractButton *button)
{
    // The point lies 7 pixels from the left edge and at half the height, so it does not depend on
    // how far the label reaches.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(7, button->height() / 2));
}

} // namespace

// Checks the index, the buttons' checked state and the Click signal together, for settings from
// code and for the user's mouse and keys. The rule throughout is that Click runs once when the
// choice moves to another item, and not when the same item is set again or the choice is cleared.
class tst_OptionGroup : public QObject
{
    Q_OBJECT
private slots:
    void setFromCode_data();
    void setFromCode();
    void clickRunsBeforeReturn();
    void userPicks();
    void disabledGroup();
    void noItemChosen();
    void colours();
};

void tst_OptionGroup::setFromCode_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("clicks");

    QTest::newRow("the item already chosen") << 0 << 0 << 0 << 0;
    QTest::newRow("another item") << 0 << 1 << 1 << 1;
    QTest::newRow("last item") << 0 << 2 << 2 << 1;
    // With three items the last index is 2, so 7 becomes 2; the choice moves from 0 and Click runs
    // once.
    QTest::newRow("past the last becomes the last") << 0 << 7 << 2 << 1;
    // 9 also becomes 2, but 2 is chosen already. The comparison is with the limited index, not the
    // number passed in.
    QTest::newRow("past the last when the last is chosen") << 2 << 9 << 2 << 0;
    QTest::newRow("-1 chooses nothing, runs nothing") << 1 << -1 << -1 << 0;
    // Everything below -1 ends as -1, and clearing the choice is silent even though the index
    // changed from 1.
    QTest::newRow("below -1 becomes -1") << 1 << -5 << -1 << 0;
    QTest::newRow("-1 again") << -1 << -1 << -1 << 0;
    QTest::newRow("from nothing to an item") << -1 << 0 << 0 << 1;
}

void tst_OptionGroup::setFromCode()
{
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(int, index);
    QFETCH(int, clicks);

    TRadioGroup group(QStringLiteral("OUT-3 Rx"), {"N.O.", "N.C.", "OFF"});
    // Set before the spy exists, so a Click from reaching the start is not counted.
    group.setItemIndex(start);
    QSignalSpy spy(&group, &TRadioGroup::Click);
    group.setItemIndex(set);
    QCOMPARE(group.ItemIndex(), index);
    QCOMPARE(spy.count(), clicks);
    // With index -1 no button matches, so this also proves that all of them are unchecked.
    for (int i = 0; i < group.Count(); ++i)
        QCOMPARE(group.button(i)->isChecked(), i == index);
}

void tst_OptionGroup::clickRunsBeforeReturn()
{
    // A handler that sets another group runs inside the first setting, nested, and sees
    // the new index already in place.
    TRadioGroup first(QStringLiteral("a"), {"x", "y"});
    TRadioGroup second(QStringLiteral("b"), {"x", "y"});
    first.setItemIndex(0);
    second.setItemIndex(0);
    QList<QString> trace;
    connect(&first, &TRadioGroup::Click, this, [&] {
        trace << QStringLiteral("first %1").arg(first.ItemIndex());
        second.setItemIndex(first.ItemIndex());
        trace << QStringLiteral("first done");
    });
    connect(&second, &TRadioGroup::Click, this,
            [&] { trace << QStringLiteral("second %1").arg(second.ItemIndex()); });
    // Setting 1 runs the first handler, which sets the second group to 1 and so runs its handler
    // in the middle. "returned" comes last only if nothing was put off to the event loop.
    first.setItemIndex(1);
    trace << QStringLiteral("returned");
    QCOMPARE(trace, QStringList({"first 1", "second 1", "first done", "returned"}));
}

void tst_OptionGroup::userPicks()
{
    TRadioGroup group(QStringLiteral("Select"), {"Tone Enabled", "Tone Disabled"});
    group.resize(120, 62);
    group.setItemIndex(0);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    QSignalSpy spy(&group, &TRadioGroup::Click);

    pick(group.button(1));
    QCOMPARE(group.ItemIndex(), 1);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!group.button(0)->isChecked());

    // Picking the item already chosen is no change, so the count stays at 1.
    pick(group.button(1));
    QCOMPARE(spy.count(), 1);

    group.button(0)->setFocus();
    // Space presses the button that has the focus, so the keyboard path must report a change just
    // as the mouse does.
    QTest::keyClick(group.button(0), Qt::Key_Space);
    QCOMPARE(group.ItemIndex(), 0);
    QCOMPARE(spy.count(), 2);
}

void tst_OptionGroup::disabledGroup()
{
    TRadioGroup group(QStringLiteral("OUT-5 Rx"), {"N.O.", "N.C.", "OFF"});
    group.resize(73, 57);
    group.setItemIndex(2);
    group.setEnabled(false);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    QSignalSpy spy(&group, &TRadioGroup::Click);

    // The mouse is ignored while the group is disabled; the setting from code further down still
    // works and still runs Click.
    pick(group.button(0));
    QCOMPARE(group.ItemIndex(), 2);
    QCOMPARE(spy.count(), 0);

    group.setItemIndex(1);
    QCOMPARE(group.ItemIndex(), 1);
    QCOMPARE(spy.count(), 1);
    QVERIFY(group.button(1)->isChecked());
}

void tst_OptionGroup::noItemChosen()
{
    TRadioGroup group(QStringLiteral("Select"), {"a", "b"});
    // A new group starts with nothing chosen.
    QCOMPARE(group.ItemIndex(), -1);
    group.resize(80, 60);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    QSignalSpy spy(&group, &TRadioGroup::Click);
    pick(group.button(0));
    QCOMPARE(group.ItemIndex(), 0);
    QCOMPARE(spy.count(), 1);
    group.setItemIndex(-1);
    QVERIFY(!group.button(0)->isChecked());
    // Nothing chosen, the user's pick is again a change.
    pick(group.button(0));
    QCOMPARE(group.ItemIndex(), 0);
    QCOMPARE(spy.count(), 2);

    // New items drop the old choice, though index 0 would still be a valid one.
    group.setItems({"x", "y", "z"});
    QCOMPARE(group.ItemIndex(), -1);
    QCOMPARE(group.Count(), 3);
}

void tst_OptionGroup::colours()
{
    TRadioGroup group(QStringLiteral("OUT-1 Rx"), {"N.O.", "N.C."});
    group.setFontColor(Qt::white);
    group.setColor(QColor(0, 223, 0));
    QVERIFY(group.autoFillBackground());
    QCOMPARE(group.palette().color(QPalette::Window), QColor(0, 223, 0));
    group.setEnabled(false);
    // A disabled button must keep the font colour that was set, not turn to the style's grey.
    QCOMPARE(group.button(0)->palette().color(QPalette::Disabled, QPalette::WindowText),
             QColor(Qt::white));
    // An invalid colour takes the background fill away again.
    group.setColor(QColor());
    QVERIFY(!group.autoFillBackground());
}

QTEST_MAIN(tst_OptionGroup)
#include "tst_optiongroup.moc"
