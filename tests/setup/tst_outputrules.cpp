// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_rules.h"

#include <QTest>

namespace {

// A rule written out in short: "c:G" colour green (G, O, Y for grey), "+s4" enable
// selector 4, "-d3" disable ComboBox3, "-f5" disable CheckBox5, "!s6" set selector 6 OFF.
QString spell(const QList<RuleStep> &steps)
{
    // Steps are joined by one space in list order, so comparing the result checks order and count
    // as well as content, and an empty list gives "".
    QStringList words;
    for (const RuleStep &s : steps) {
        if (s.kind == RuleStep::Kind::Colour) {
            words << QStringLiteral("c%1:%2").arg(s.number).arg(
                QChar(s.colour == OutputColour::Green    ? u'G'
                      : s.colour == OutputColour::Orange ? u'O'
                                                         : u'Y'));
            continue;
        }
        // A kind that is neither Enable nor Disable falls through to '!', so a new kind would be
        // spelt as a set-OFF step until it gets a letter here.
        const QChar kind = s.kind == RuleStep::Kind::Enable    ? u'+'
                           : s.kind == RuleStep::Kind::Disable ? u'-'
                                                               : u'!';
        const QChar target = s.target == RuleStep::Target::Selector    ? u's'
                             : s.target == RuleStep::Target::DelayList ? u'd'
                                                                       : u'f';
        words << QStringLiteral("%1%2%3").arg(kind).arg(target).arg(s.number);
    }
    return words.join(u' ');
}

} // namespace

class tst_OutputRules : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void colours();
    void timeoutList();
};

void tst_OutputRules::rule_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("steps");

    QTest::newRow("OUT-1 N.O.") << 1 << 0 << "c1:G";
    QTest::newRow("OUT-1 N.C.") << 1 << 1 << "c1:O";
    QTest::newRow("OUT-2 N.C.") << 2 << 1 << "c2:O";
    QTest::newRow("OUT-2 has no OFF") << 2 << 2 << "";
    // Choosing an item enables what belongs to the next stage: for OUT-3 that is selector 4, lists
    // 3 and 4 and check box 3.
    QTest::newRow("OUT-3 N.O.") << 3 << 0 << "c3:G +s4 +d3 +d4 +f3";
    // OFF reaches every later output: selectors 4 to 6 are disabled first and then set OFF, and
    // the lists from 3 and check boxes from 3 follow.
    QTest::newRow("OUT-3 OFF") << 3 << 2
                               << "c3:Y -s4 -s5 -s6 !s4 !s5 !s6 -d3 -d4 -d5 -d6 -d7 -d8 -d9 "
                                  "-d10 -f3 -f4 -f5 -f6";
    QTest::newRow("OUT-4 N.C.") << 4 << 1 << "c4:O +s5 +d5 +d6 +f4";
    QTest::newRow("OUT-4 OFF") << 4 << 2
                               << "c4:Y -s5 -s6 !s5 !s6 -d5 -d6 -d7 -d8 -d9 -d10 -f4 -f5 -f6";
    QTest::newRow("OUT-5 N.O.") << 5 << 0 << "c5:G +s6 +d7 +d8 +f5";
    QTest::newRow("OUT-5 OFF") << 5 << 2 << "c5:Y -s6 !s6 -d7 -d8 -d9 -d10 -f5 -f6";
    QTest::newRow("OUT-6 N.C.") << 6 << 1 << "c6:O +d9 +d10 +f6";
    // OUT-6 has no later output, so no selector step appears; disabling selector 6 would leave no
    // way back from OFF.
    QTest::newRow("OUT-6 OFF keeps its own selector") << 6 << 2 << "c6:Y -d9 -d10 -f6";
    // An index outside the item list or an unknown output must give no steps at all, not even a
    // colour.
    QTest::newRow("no item chosen") << 4 << -1 << "";
    QTest::newRow("past the last item") << 5 << 3 << "";
    QTest::newRow("no such output") << 7 << 0 << "";
}

void tst_OutputRules::rule()
{
    QFETCH(int, output);
    QFETCH(int, item);
    QFETCH(QString, steps);
    QCOMPARE(spell(OutputRule(output, item)), steps);
}

void tst_OutputRules::colours()
{
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(OutputColourRgb(OutputColour::Green), (Rgb{0, 223, 0}));
    QCOMPARE(OutputColourRgb(OutputColour::Orange), (Rgb{255, 128, 0}));
    QCOMPARE(OutputColourRgb(OutputColour::Grey), (Rgb{128, 128, 128}));
}

void tst_OutputRules::timeoutList()
{
    // The argument is an item index, not a truth value: 0 enables the list and 1 does not.
    QVERIFY(TimeoutListEnabled(0));
    QVERIFY(!TimeoutListEnabled(1));
}

QTEST_GUILESS_MAIN(tst_OutputRules)
#include "tst_outputrules.moc"
