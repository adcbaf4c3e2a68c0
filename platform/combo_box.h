// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TComboBox: a drop-down list whose chosen item is an index counted from 0 (-1 for none).
//
// Responsibilities:
//  - setItemIndex() from program code changes the choice without raising Change();
//  - Change() follows the user only: a pick from the list, or typing into the edit field
//    of an editable list;
//  - in an editable list, typed text never becomes an item, and text the user types leaves
//    no item chosen (index -1), even when it spells one of the items;
//  - the opened list shows every item at once, up to DropDownCount.

#include <QComboBox>

class TComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TComboBox(QWidget *parent = nullptr);

    int ItemIndex() const { return currentIndex(); }
    // Out-of-range indices leave no item chosen.
    void setItemIndex(int index);

    QString Text() const { return currentText(); }
    // Editable lists only: shows `text` in the edit field with no item chosen.
    void setText(const QString &text);

    void setDropDownCount(int count) { setMaxVisibleItems(count); }

    // Use this, not QComboBox::setEditable, so that typing is seen as the user's change.
    void setEditable(bool editable);

signals:
    // The user picked an item or changed the text by typing.
    void Change();

private:
    void userTyped(const QString &text);
};
