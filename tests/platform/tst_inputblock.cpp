// SPDX-License-Identifier: GPL-3.0-or-later
// A blocked window on the offscreen platform: every kind of input is dropped on its way to
// the window and its controls, its close box does nothing, and it is drawn and described
// to assistive technology exactly as before; other windows, its dialog among them, and the
// window itself once freed, take input as ever.

#include "input_block.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

struct Window
{
    QWidget top;
    QPushButton *button = nullptr;
    QLineEdit *edit = nullptr;
    QComboBox *list = nullptr;
    QCheckBox *box = nullptr;
    QShortcut *windowShortcut = nullptr;
    QShortcut *applicationShortcut = nullptr;
    QAction *action = nullptr;

    Window()
    {
        auto *layout = new QVBoxLayout(&top);
        button = new QPushButton(QStringLiteral("&Write"), &top);
        edit = new QLineEdit(QStringLiteral("text"), &top);
        list = new QComboBox(&top);
        list->setEditable(true);
        list->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        list->setCurrentIndex(1);
        box = new QCheckBox(QStringLiteral("&Feedback"), &top);
        for (QWidget *w : std::initializer_list<QWidget *>{button, edit, list, box})
            layout->addWidget(w);
        windowShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &top);
        applicationShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+J")), &top);
        applicationShortcut->setContext(Qt::ApplicationShortcut);
        action = new QAction(QStringLiteral("Quit"), &top);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        top.addAction(action);
        top.resize(240, 160);
    }
};

// Everything a user could change through the controls.
struct Looks
{
    QString edit;
    int listIndex;
    QString listText;
    bool checked;
    bool operator==(const Looks &) const = default;
};

Looks looksOf(const Window &w)
{
    return {w.edit->text(), w.list->currentIndex(), w.list->currentText(), w.box->isChecked()};
}

} // namespace

class tst_InputBlock : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void inputChangesNothing();
    void closeBoxDoesNothing();
    void drawnAndDescribedAsBefore();
    void otherWindowsTakeInput();
    void freedWindowTakesInputAgain();

private:
    std::unique_ptr<Window> m_window;
};

void tst_InputBlock::init()
{
    m_window = std::make_unique<Window>();
    m_window->top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->top));
    m_window->top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window->top));
}

void tst_InputBlock::cleanup()
{
    InputBlock::setBlocked(&m_window->top, false);
    m_window.reset();
}

void tst_InputBlock::inputChangesNothing()
{
    Window &w = *m_window;
    const Looks before = looksOf(w);
    QSignalSpy clicked(w.button, &QPushButton::clicked);
    QSignalSpy windowKeys(w.windowShortcut, &QShortcut::activated);
    QSignalSpy applicationKeys(w.applicationShortcut, &QShortcut::activated);
    QSignalSpy action(w.action, &QAction::triggered);

    InputBlock::setBlocked(w.box, true); // any widget names its window
    QVERIFY(InputBlock::isBlocked(&w.top));
    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::mouseDClick(w.button, Qt::LeftButton);
    QTest::mouseClick(w.box, Qt::LeftButton);
    QTest::mouseClick(w.edit, Qt::LeftButton);
    w.edit->setFocus();
    QTest::keyClicks(w.edit, QStringLiteral("typed"));
    QTest::keyClick(w.edit, Qt::Key_Backspace);
    w.list->setFocus();
    QTest::keyClick(w.list, Qt::Key_Down);
    QTest::keyClicks(w.list, QStringLiteral("9"));
    w.button->setFocus();
    QTest::keyClick(w.button, Qt::Key_Space);
    QTest::keyClick(w.button, Qt::Key_Return);
    QTest::keyClick(w.button, Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(w.button, Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(w.button, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(w.button, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(w.button, Qt::Key_Q, Qt::ControlModifier);
    QWheelEvent wheel(QPointF(5, 5), w.list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.list, &wheel);

    QCOMPARE(clicked.count(), 0);
    QCOMPARE(windowKeys.count(), 0);
    QCOMPARE(applicationKeys.count(), 0);
    QCOMPARE(action.count(), 0);
    QVERIFY(looksOf(w) == before);
}

void tst_InputBlock::closeBoxDoesNothing()
{
    InputBlock::setBlocked(&m_window->top, true);
    QVERIFY(!m_window->top.close());
    QVERIFY(m_window->top.isVisible());
    // The window manager's request comes through the platform window.
    QVERIFY(!m_window->top.windowHandle()->close());
    QVERIFY(m_window->top.isVisible());
}

void tst_InputBlock::drawnAndDescribedAsBefore()
{
    Window &w = *m_window;
    w.box->setEnabled(false); // a control disabled in its own right stays so
    const QImage before = w.top.grab().toImage();
    QList<QAccessible::State> states;
    for (QWidget *control : std::initializer_list<QWidget *>{&w.top, w.button, w.edit, w.box})
        states << QAccessible::queryAccessibleInterface(control)->state();

    InputBlock::setBlocked(&w.top, true);
    QVERIFY(w.top.isEnabled());
    QCOMPARE(w.top.grab().toImage(), before);
    QList<QAccessible::State> blocked;
    for (QWidget *control : std::initializer_list<QWidget *>{&w.top, w.button, w.edit, w.box})
        blocked << QAccessible::queryAccessibleInterface(control)->state();
    QCOMPARE(blocked.size(), states.size());
    for (qsizetype i = 0; i < states.size(); ++i)
        QVERIFY(blocked[i].disabled == states[i].disabled);
}

void tst_InputBlock::otherWindowsTakeInput()
{
    QDialog dialog(&m_window->top);
    auto *yes = new QPushButton(QStringLiteral("YES"), &dialog);
    yes->setGeometry(10, 10, 72, 24);
    QLineEdit edit(QStringLiteral("other"));
    InputBlock::setBlocked(&m_window->top, true);
    dialog.show();
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    QSignalSpy clicked(yes, &QPushButton::clicked);
    QTest::mouseClick(yes, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("!"));
    QCOMPARE(edit.text(), QStringLiteral("other!"));
}

void tst_InputBlock::freedWindowTakesInputAgain()
{
    Window &w = *m_window;
    QSignalSpy clicked(w.button, &QPushButton::clicked);
    QSignalSpy windowKeys(w.windowShortcut, &QShortcut::activated);
    InputBlock::setBlocked(&w.top, true);
    InputBlock::setBlocked(&w.top, true);
    InputBlock::setBlocked(&w.top, false);
    QVERIFY(!InputBlock::isBlocked(&w.top));

    QTest::mouseClick(w.button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    w.edit->setFocus();
    QTest::keyClicks(w.edit, QStringLiteral("!"));
    QCOMPARE(w.edit->text(), QStringLiteral("text!"));
    QTest::keyClick(w.edit, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(windowKeys.count(), 1);
    QVERIFY(w.top.close());
}

QTEST_MAIN(tst_InputBlock)
#include "tst_inputblock.moc"
