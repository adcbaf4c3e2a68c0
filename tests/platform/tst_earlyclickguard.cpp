// SPDX-License-Identifier: GPL-3.0-or-later
// The guard of a button that opens under the pointer, on a real window offscreen: a press
// is refused exactly while the double-click interval since the button was first painted
// has not run out, and taken as soon as it has. Each press is judged against the time it
// was made, read just before and just after it, so the case holds on a machine of any
// speed.

#include "early_click_guard.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

#include <memory>

namespace {

// Starts its clock at the button's first paint after each showing, as the guard does. Two
// of them, one installed before the guard and one after, so the guard's own clock starts
// between theirs.
class PaintClock final : public QObject
{
public:
    QElapsedTimer sincePaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_painted = false;
        if (event->type() == QEvent::Paint && !m_painted) {
            sincePaint.start();
            m_painted = true;
        }
        return false;
    }

private:
    bool m_painted = false;
};

} // namespace

class tst_EarlyClickGuard : public QObject
{
    Q_OBJECT
private slots:
    void refusedForTheIntervalThenTaken();
};

void tst_EarlyClickGuard::refusedForTheIntervalThenTaken()
{
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QVERIFY(interval > 0);
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton(QStringLiteral("YES"), &window);
    button->setGeometry(20, 20, 80, 30);
    // The earlier clock runs last, after the guard's; the later one first.
    PaintClock after;
    button->installEventFilter(&after);
    EarlyClickGuard::protect(button);
    PaintClock before;
    button->installEventFilter(&before);

    // Presses around the end of the interval, at a tenth of it on either side, until one of
    // each has been judged on a time that was surely inside and surely past it.
    bool refusedInside = false;
    bool takenPast = false;
    for (int showing = 0; showing < 10 && !(refusedInside && takenPast); ++showing) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(after.sincePaint.isValid() && before.sincePaint.isValid());
        for (const double at : {0.9, 1.1}) {
            QTest::qWait(
                int(std::max<qint64>(0, qint64(at * interval) - after.sincePaint.elapsed())));
            const qint64 earliest = after.sincePaint.elapsed();
            QTest::mousePress(button, Qt::LeftButton);
            const qint64 latest = before.sincePaint.elapsed();
            const bool taken = button->isDown();
            QTest::mouseRelease(button, Qt::LeftButton);
            if (latest < interval) {
                QVERIFY2(!taken, qPrintable(QStringLiteral("taken %1 ms after the paint, within "
                                                           "the %2 ms interval")
                                                .arg(latest)
                                                .arg(interval)));
                refusedInside = true;
            } else if (earliest >= interval) {
                QVERIFY2(taken, qPrintable(QStringLiteral("refused %1 ms after the paint, past "
                                                          "the %2 ms interval")
                                               .arg(earliest)
                                               .arg(interval)));
                takenPast = true;
            }
        }
        window.hide();
        after.sincePaint.invalidate();
        before.sincePaint.invalidate();
    }
    QVERIFY2(refusedInside && takenPast, "no press came near enough to the interval's end");
}

QTEST_MAIN(tst_EarlyClickGuard)
#include "tst_earlyclickguard.moc"
