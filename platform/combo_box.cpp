// SPDX-License-Identifier: GPL-3.0-or-later
#include "combo_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

TComboBox::TComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int) { emit Change(); });
}

void TComboBox::setItemIndex(int index)
{
    if (index < 0 || index >= count())
        index = -1;
    setCurrentIndex(index);
}

void TComboBox::setEditable(bool editable)
{
    QComboBox::setEditable(editable);
    if (!editable)
        return;
    // Completion would choose an item on the user's behalf; the choice stays a pick.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &TComboBox::userTyped, Qt::UniqueConnection);
}

void TComboBox::setText(const QString &text)
{
    if (!isEditable())
        return;
    setCurrentIndex(-1);
    setEditText(text);
}

void TComboBox::userTyped(const QString &text)
{
    // Typing leaves no item chosen, whatever the text spells; the choice is the list's,
    // the text only the user's. Qt would clear the edit field with the index, so the text
    // and the cursor are put back.
    QLineEdit *edit = lineEdit();
    const int cursor = edit->cursorPosition();
    if (currentIndex() != -1) {
        const QSignalBlocker block(edit);
        setCurrentIndex(-1);
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
    emit Change();
}
