// SPDX-License-Identifier: GPL-3.0-or-later
#include "option_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget *parent)
    : QGroupBox(parent)
    , m_buttons(new QButtonGroup(this))
{
    connect(m_buttons, &QButtonGroup::idToggled, this, &TRadioGroup::userPicked);
}

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : TRadioGroup(parent)
{
    setTitle(caption);
    setItems(items);
}

void TRadioGroup::setItems(const QStringList &items)
{
    for (QAbstractButton *button : m_buttons->buttons()) {
        m_buttons->removeButton(button);
        delete button;
    }
    m_items = items;
    m_index = -1;
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        button->setAccessibleName(items.at(i));
        m_buttons->addButton(button, i);
        button->show();
    }
    applyPalette();
    placeButtons();
}

QRadioButton *TRadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(m_buttons->button(index));
}

void TRadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, Count() - 1);
    if (index == m_index)
        return;
    applyIndex(index);
    if (index != -1)
        emit Click();
}

void TRadioGroup::applyIndex(int index)
{
    m_applying = true;
    m_index = index;
    if (index == -1) {
        // An exclusive group never lets the last checked button go by itself.
        m_buttons->setExclusive(false);
        for (QAbstractButton *button : m_buttons->buttons())
            button->setChecked(false);
        m_buttons->setExclusive(true);
    } else {
        m_buttons->button(index)->setChecked(true);
    }
    m_applying = false;
}

void TRadioGroup::userPicked(int id, bool checked)
{
    // Our own changes come through here too; only a button the user turned on counts.
    if (m_applying || !checked || id == m_index)
        return;
    m_index = id;
    emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    placeButtons();
}

void TRadioGroup::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeButtons();
}

void TRadioGroup::placeButtons()
{
    // The items share the room under the caption evenly, top to bottom, the way a small
    // fixed-size group is laid out by hand; a layout would ask for more room than it has.
    if (m_items.isEmpty())
        return;
    const int top = title().isEmpty() ? 3 : fontMetrics().height() + 1;
    const int left = 6;
    const int room = height() - top - 3;
    const int row = std::max(1, room / Count());
    for (int i = 0; i < Count(); ++i)
        m_buttons->button(i)->setGeometry(left, top + i * row, width() - left - 3, row);
}

void TRadioGroup::setColor(const QColor &color)
{
    m_color = color;
    applyPalette();
}

void TRadioGroup::setFontColor(const QColor &color)
{
    m_fontColor = color;
    applyPalette();
}

void TRadioGroup::applyPalette()
{
    QPalette pal = palette();
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    pal.setBrush(QPalette::Window, m_color.isValid() ? QBrush(m_color) : base.window());
    setAutoFillBackground(m_color.isValid());
    if (m_fontColor.isValid()) {
        // The text keeps its colour when the group is disabled: a grey-on-grey OFF group
        // would be unreadable, and the locked state shows in the indicators.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(group, QPalette::WindowText, m_fontColor);
            pal.setColor(group, QPalette::ButtonText, m_fontColor);
        }
    } else {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(group, QPalette::WindowText, base.color(group, QPalette::WindowText));
            pal.setColor(group, QPalette::ButtonText, base.color(group, QPalette::ButtonText));
        }
    }
    setPalette(pal);
    for (QAbstractButton *button : m_buttons->buttons())
        button->setPalette(pal);
}
