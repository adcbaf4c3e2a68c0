// SPDX-License-Identifier: GPL-3.0-or-later
#include "Timeout_Tone_Form.h"

#include "combo_box.h"
#include "fonts.h"
#include "hints.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

// Shows the timeout tone's switch and delay and sends each change out as a signal the moment it is
// made. ShowOptions stores the given values and puts them in the controls, and the show handler
// applies the stored ones again. The check box drives the delay list's enabled state and
// m_timeoutTone, while a choice in the list drives m_delayIndex.
TTimeout_Form *Timeout_Form = nullptr;

namespace {

const char kTimeoutDialogHint[] =
    "TIMEOUT TONE: When in Tx mode, produces a tone after the specified Delay is elapsed. To "
    "enable the tone, put a checkmark and select the delay.";

// A one-line label at (left, top) that never reaches past `right`, where the next control is.
QLabel *placeLabel(QWidget *parent, const QString &text, int left, int top, int right)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    // The width is fixed by the neighbours and the height by the text: "Enable Timeout Tone:" gets
    // 124 - 14 = 110. FitLabelFont comes afterwards because it has to work with the final size.
    label->setGeometry(left, top, right - left, label->height());
    FitLabelFont(label);
    return label;
}

} // namespace

QStringList TTimeout_Form::DelayTexts()
{
    // Steps of half a minute: index i stands for (i + 1) * 0.5 minutes, so 0 is 0.5, 3 is 2.0 and
    // 19 is 10.0. Inserting or reordering items changes what an index already stored in the
    // options means.
    return {
        QStringLiteral("0.5 Minute"),  QStringLiteral("1.0 Minute"),
        QStringLiteral("1.5 Minutes"), QStringLiteral("2.0 Minutes"),
        QStringLiteral("2.5 Minutes"), QStringLiteral("3.0 Minutes"),
        QStringLiteral("3.5 Minutes"), QStringLiteral("4.0 Minutes"),
        QStringLiteral("4.5 Minutes"), QStringLiteral("5.0 Minutes"),
        QStringLiteral("5.5 Minutes"), QStringLiteral("6.0 Minutes"),
        QStringLiteral("6.5 Minutes"), QStringLiteral("7.0 Minutes"),
        QStringLiteral("7.5 Minutes"), QStringLiteral("8.0 Minutes"),
        QStringLiteral("8.5 Minutes"), QStringLiteral("9.0 Minutes"),
        QStringLiteral("9.5 Minutes"), QStringLiteral("10.0 Minutes"),
    };
}

TTimeout_Form::TTimeout_Form(QWidget *parent)
    : DialogFrame(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Timeout Tone..."));
    setFont(uiFont(11));
    Hints::setHint(this, QString::fromLatin1(kTimeoutDialogHint));
    setFixedSize(319, 121);

    Label1 = placeLabel(this, QStringLiteral("Enable Timeout Tone:"), 14, 27, 124);

    // The box has no caption: Label1 says what it is for.
    Timeout_CheckBox = new QCheckBox(this);
    Timeout_CheckBox->setGeometry(126, 29, 23, 13);

    Label2 = placeLabel(this, QStringLiteral("Delay:"), 170, 28, 208);

    Timeout_ComboBox = new TComboBox(this);
    Timeout_ComboBox->setGeometry(210, 24, 92, 21);
    Timeout_ComboBox->addItems(DelayTexts());
    Timeout_ComboBox->setPlaceholderText(QStringLiteral("Select Delay"));
    // No item is selected, so the placeholder shows; this matches m_delayIndex, which starts at
    // -1.
    Timeout_ComboBox->setItemIndex(-1);
    // Set by hand to match the unchecked box, because toggled fires on a change and there has been
    // none yet.
    Timeout_ComboBox->setEnabled(false);

    Label3 = new QLabel(QStringLiteral("Note: These Timeout Tone settings are independent from "
                                       "the TR Sequencer settings."),
                        this);
    Label3->setTextFormat(Qt::PlainText);
    Label3->setGeometry(44, 54, 223, 29);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3->setWordWrap(true);
    FitLabelFont(Label3);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setGeometry(120, 90, 60, 20);
    Button1->setDefault(true);

    // Connected after the controls have their start values, so building the dialog emits no
    // change.
    connect(Timeout_CheckBox, &QCheckBox::toggled, this, &TTimeout_Form::Enable_Timeout_Click);
    connect(Timeout_ComboBox, &TComboBox::Change, this,
            &TTimeout_Form::Timeout_Delay_ComboBox_OnChange);
    connect(Button1, &QPushButton::clicked, this, &TTimeout_Form::Button1Click);
}

void TTimeout_Form::ShowOptions(bool timeoutTone, int delayIndex)
{
    // A check box set from code runs its handler like a click when its state changes; a list
    // set from code does not count as the user's choice, so the delay index is not rewritten.
    m_delayIndex = delayIndex;
    // If this changes the box, Enable_Timeout_Click runs before the call returns, enabling or
    // disabling the list and emitting timeoutToneChanged. If the state is the same, nothing is
    // emitted.
    Timeout_CheckBox->setChecked(timeoutTone);
    Timeout_ComboBox->setItemIndex(delayIndex);
    m_timeoutTone = timeoutTone;
}

void TTimeout_Form::Timeout_form_OnShow()
{
    // The handlers keep the members in step with the controls, so the check box is already in this
    // state and showing the dialog announces no change.
    ShowOptions(m_timeoutTone, m_delayIndex);
}

void TTimeout_Form::Enable_Timeout_Click()
{
    const bool on = Timeout_CheckBox->isChecked();
    // Only the enabled state changes; the selected delay stays and is there again when the box is
    // checked.
    Timeout_ComboBox->setEnabled(on);
    m_timeoutTone = on;
    emit timeoutToneChanged(on);
}

void TTimeout_Form::Timeout_Delay_ComboBox_OnChange()
{
    // Stored before the signal, so that the next showing brings back the user's choice even if no
    // new options arrive.
    m_delayIndex = Timeout_ComboBox->ItemIndex();
    emit timeoutDelayChanged(m_delayIndex);
}

void TTimeout_Form::Button1Click()
{
    // Escape comes here too. Every change has already been sent, so there is nothing left to save
    // or undo.
    leave();
}

void TTimeout_Form::Timeout_Form_CloseQuery()
{
    leave();
}
