// SPDX-License-Identifier: GPL-3.0-or-later
// A blocked window on the offscreen platform: every kind of input is dropped on its way to
// the window and its controls, its close box does nothing, it is drawn exactly as before and
// described to assistive technology as not sensitive; other windows, its dialog among them,
// and the window itself once freed, take input and are described as ever.

#include "input_block.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPointingDevice>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A control that keeps the type of every event it is given, so a test sees what reached it.
class Recorder final : public QWidget
{
public:
    // Qt passes drags, touches and input method events only to widgets that ask for them. Without
    // these settings the events would stay away for that reason, and not because of the block.
    explicit Recorder(QWidget *parent)
        : QWidget(parent)
    {
        setAcceptDrops(true);
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAttribute(Qt::WA_InputMethodEnabled);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(60, 30);
    }
    // Holds every type in the order of arrival, painting and focus changes included, so tests
    // clear it first and then look for single types.
    QList<QEvent::Type> seen;

protected:
    bool event(QEvent *event) override
    {
        seen << event->type();
        QWidget::event(event);
        // Taken, so the application sends the rest of a touch or a drag here too.
        event->accept();
        return true;
    }
};

// The window and its controls. The pointers own nothing: the controls are children of top and go
// with it.
struct Window
{
    QWidget top;
    Recorder *recorder = nullptr;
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
        // The ampersand makes Alt+W press the button, as Alt+F does the check box; the tests try
        // both keys.
        button = new QPushButton(QStringLiteral("&Write"), &top);
        edit = new QLineEdit(QStringLiteral("text"), &top);
        list = new QComboBox(&top);
        // Editable, so that typed characters would show in its text.
        list->setEditable(true);
        list->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        // The middle entry, so that a step up or down would change the index.
        list->setCurrentIndex(1);
        box = new QCheckBox(QStringLiteral("&Feedback"), &top);
        recorder = new Recorder(&top);
        for (QWidget *w : std::initializer_list<QWidget *>{button, edit, list, box, recorder})
            layout->addWidget(w);
        windowShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &top);
        applicationShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+J")), &top);
        // Works from any window of the application, unlike Ctrl+K, which needs its own window to
        // be active. The block has to stop both.
        applicationShortcut->setContext(Qt::ApplicationShortcut);
        action = new QAction(QStringLiteral("Quit"), &top);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        // An action's shortcut works only once the action has been added to a widget.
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
    // Compares all four fields. For an untouched window they are "text", 1, "2" and not checked.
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
    void otherInputNeverArrives_data();
    void otherInputNeverArrives();
    void closeBoxDoesNothing();
    void drawnAsBeforeDescribedAsBlocked();
    void otherWindowsTakeInput();
    void freedWindowTakesInputAgain();

private:
    std::unique_ptr<Window> m_window;
};

// Every test gets a new, unblocked window that is shown and active. Keys and shortcuts go only to
// an active window; without it, tests that expect no effect would pass for the wrong reason.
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
    // Several tests end with the window still blocked, so the block is lifted while the window
    // exists. Doing this to a window that is free already must do no harm.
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
    // The focus is set by a call, so that the keys are aimed at the control they could change.
    w.edit->setFocus();
    QTest::keyClicks(w.edit, QStringLiteral("typed"));
    QTest::keyClick(w.edit, Qt::Key_Backspace);
    w.list->setFocus();
    QTest::keyClick(w.list, Qt::Key_Down);
    QTest::keyClicks(w.list, QStringLiteral("9"));
    w.button->setFocus();
    QTest::keyClick(w.button, Qt::Key_Space);
    QTest::keyClick(w.button, Qt::Key_Return);
    // The mnemonics of "&Write" and "&Feedback", then the three shortcuts: Ctrl+K of the window,
    // Ctrl+J of the application and Ctrl+Q of the action.
    QTest::keyClick(w.button, Qt::Key_W, Qt::AltModifier);
    QTest::keyClick(w.button, Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(w.button, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(w.button, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(w.button, Qt::Key_Q, Qt::ControlModifier);
    // A turn of one notch, 120 units, downward. It is sent through the application like real
    // input, not straight to the list's handler.
    QWheelEvent wheel(QPointF(5, 5), w.list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.list, &wheel);

    // The signals are counted apart from the looks, because a click on the button or a shortcut
    // changes none of the fields compared below.
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(windowKeys.count(), 0);
    QCOMPARE(applicationKeys.count(), 0);
    QCOMPARE(action.count(), 0);
    QVERIFY(looksOf(w) == before);
}

void tst_InputBlock::otherInputNeverArrives_data()
{
    QTest::addColumn<QList<QEvent::Type>>("types"); // what is given, in order
    // A drag entered the control, or a touch began on it, before the block.
    QTest::addColumn<bool>("entered");
    using Types = QList<QEvent::Type>;
    QTest::newRow("context menu (the menu key)") << Types{QEvent::ContextMenu} << false;
    QTest::newRow("drag entering") << Types{QEvent::DragEnter} << false;
    QTest::newRow("drag moving and dropping, entered before the block")
        << Types{QEvent::DragMove, QEvent::Drop} << true;
    QTest::newRow("touch") << Types{QEvent::TouchBegin, QEvent::TouchEnd} << false;
    QTest::newRow("touch moving and ending, begun before the block")
        << Types{QEvent::TouchUpdate, QEvent::TouchEnd} << true;
    QTest::newRow("tablet") << Types{QEvent::TabletPress} << false;
    QTest::newRow("input method") << Types{QEvent::InputMethod} << false;
}

// Each kind of input goes its ordinary way to the control, through the application; only
// the blocked window's controls never get it.
void tst_InputBlock::otherInputNeverArrives()
{
    QFETCH(QList<QEvent::Type>, types);
    QFETCH(bool, entered);
    Recorder *recorder = m_window->recorder;
    recorder->setFocus();
    // Static, so that all rows share one device instead of registering a new one each time.
    static QPointingDevice *const touchScreen = QTest::createTouchDevice();
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    const QPoint at(5, 5);
    // Builds one event of the given type at a point inside the control and sends it through the
    // application. The events can live on the stack because sendEvent() returns only after they
    // are handled.
    const auto give = [&](QEvent::Type type) {
        switch (type) {
        case QEvent::ContextMenu: {
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, recorder->mapToGlobal(at));
            QCoreApplication::sendEvent(recorder, &menu);
            break;
        }
        case QEvent::DragEnter: {
            QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(recorder, &enter);
            break;
        }
        case QEvent::DragMove: {
            QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(recorder, &move);
            break;
        }
        case QEvent::Drop: {
            QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(recorder, &drop);
            break;
        }
        case QEvent::TouchBegin:
            // The touch goes out when the temporary object is destroyed at the end of the
            // statement.
            QTest::touchEvent(recorder, touchScreen).press(0, at, recorder);
            break;
        case QEvent::TouchUpdate:
            // Two pixels away from the press, so that the point counts as moved.
            QTest::touchEvent(recorder, touchScreen).move(0, at + QPoint(2, 2), recorder);
            break;
        case QEvent::TouchEnd:
            QTest::touchEvent(recorder, touchScreen).release(0, at, recorder);
            break;
        case QEvent::TabletPress: {
            QTabletEvent press(QEvent::TabletPress, QPointingDevice::primaryPointingDevice(),
                               QPointF(at), recorder->mapToGlobal(QPointF(at)), 0.5, 0, 0, 0, 0, 0,
                               Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
            QCoreApplication::sendEvent(recorder, &press);
            break;
        }
        case QEvent::InputMethod: {
            QInputMethodEvent compose(QString(), {});
            // The composed text is empty; the event carries only the finished text "typed".
            compose.setCommitString(QStringLiteral("typed"));
            QCoreApplication::sendEvent(recorder, &compose);
            break;
        }
        default:
            // Marks the test as failed but returns only from this lambda, not from the test
            // function.
            QFAIL("no such input in this test");
        }
    };

    // A drag moves and drops, and a touch moves and ends, only where it has begun: the
    // application sends those to the control that took its beginning.
    const QEvent::Type beginning =
        types.contains(QEvent::TouchEnd) ? QEvent::TouchBegin : QEvent::DragEnter;
    // The beginning has to arrive before the block is set, or what follows would stay away for
    // lack of a beginning and the row would prove nothing.
    if (entered) {
        give(beginning);
        QVERIFY(recorder->seen.contains(beginning));
    }
    InputBlock::setBlocked(&m_window->top, true);
    // Cleared after blocking, so neither the beginning nor anything the blocking itself caused is
    // counted.
    recorder->seen.clear();
    for (const QEvent::Type type : types)
        give(type);
    for (const QEvent::Type type : types)
        QVERIFY2(!recorder->seen.contains(type), "the blocked control got it");
    // The second half is the counter-check: the same events, begun anew where needed, must reach
    // the freed control. This shows that the first half failed to deliver them because of the
    // block.
    InputBlock::setBlocked(&m_window->top, false);
    if (entered)
        give(beginning);
    recorder->seen.clear();
    for (const QEvent::Type type : types)
        give(type);
    for (const QEvent::Type type : types)
        QVERIFY2(recorder->seen.contains(type), "the freed control did not get it either");
    // Closes a drag begun here, so that none is left open when cleanup() destroys the control.
    if (entered && beginning == QEvent::DragEnter) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(recorder, &leave);
    }
}

void tst_InputBlock::closeBoxDoesNothing()
{
    InputBlock::setBlocked(&m_window->top, true);
    // close() returns whether the window was closed, so a refusal reads false.
    QVERIFY(!m_window->top.close());
    QVERIFY(m_window->top.isVisible());
    // The window manager's request comes through the platform window.
    QVERIFY(!m_window->top.windowHandle()->close());
    QVERIFY(m_window->top.isVisible());
}

void tst_InputBlock::drawnAsBeforeDescribedAsBlocked()
{
    Window &w = *m_window;
    w.box->setEnabled(false); // a control disabled in its own right stays so
    const QImage before = w.top.grab().toImage();
    // The order matters: the check box disabled above is last, which is why only the last value
    // expected below is true.
    const QList<QWidget *> controls{&w.top, w.button, w.edit, w.list, w.box};
    QList<bool> disabled;
    for (QWidget *control : controls)
        disabled << QAccessible::queryAccessibleInterface(control)->state().disabled;
    QCOMPARE(disabled, QList<bool>({false, false, false, false, true}));
    QVERIFY(QAccessible::queryAccessibleInterface(w.button)->actionInterface());

    // A screen reader is told the controls are not sensitive, and finds nothing to press.
    InputBlock::setBlocked(&w.top, true);
    // The controls must still count as enabled: the block may not work by disabling them, which
    // would also draw them grey and break the comparison of the images.
    QVERIFY(w.top.isEnabled());
    QVERIFY(w.button->isEnabled());
    QCOMPARE(w.top.grab().toImage(), before);
    for (QWidget *control : controls) {
        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(described->state().disabled, qPrintable(control->metaObject()->className()));
        // Only the button's name is fixed: "&Write" must be described as "Write", without the
        // ampersand.
        QCOMPARE(described->text(QAccessible::Name), control == w.button
                                                         ? QStringLiteral("Write")
                                                         : described->text(QAccessible::Name));
    }
    QVERIFY(!QAccessible::queryAccessibleInterface(w.button)->actionInterface());
    QCOMPARE(QAccessible::queryAccessibleInterface(w.button)->role(), QAccessible::Button);

    InputBlock::setBlocked(&w.top, false);
    QList<bool> freed;
    for (QWidget *control : controls)
        freed << QAccessible::queryAccessibleInterface(control)->state().disabled;
    // Freeing must restore each state, not enable everything: the check box stays disabled.
    QCOMPARE(freed, disabled);
    QAccessibleActionInterface *press =
        QAccessible::queryAccessibleInterface(w.button)->actionInterface();
    QVERIFY(press);
    QSignalSpy clicked(w.button, &QPushButton::clicked);
    press->doAction(QAccessibleActionInterface::pressAction());
    // Waited for, because the click may come only after doAction() has returned.
    QTRY_COMPARE(clicked.count(), 1);
}

void tst_InputBlock::otherWindowsTakeInput()
{
    // A child of the blocked window, yet a window of its own, so the block must not extend to it.
    // The line edit below has no parent at all.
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
    // Blocked twice and freed once: the block is a switch, not a count, so a single call frees the
    // window.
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
    // The same call that closeBoxDoesNothing() expects to be refused now succeeds. The window is
    // only hidden by it and still exists for cleanup().
    QVERIFY(w.top.close());
}

QTEST_MAIN(tst_InputBlock)
#include "tst_inputblock.moc"
