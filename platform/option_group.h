// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TRadioGroup: a captioned group of option buttons, stacked top to bottom, whose chosen item
// is an index counted from 0 (-1 when none is chosen).
//
// Responsibilities:
//  - setItemIndex() from program code is the same operation as the user's pick: the index
//    is first brought into range (below -1 to -1, past the last item to the last), and when
//    it differs from the current one the group takes it and, unless it is -1, emits Click()
//    before returning;
//  - choosing the item already chosen does nothing and emits nothing;
//  - the index may be set while the group is disabled (the user cannot pick then);
//  - a background colour of its own (Color), its text in FontColor.

#include <QColor>
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget *parent = nullptr);
    TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);

    QStringList Items() const { return m_items; }
    // Replaces the items; nothing is chosen afterwards.
    void setItems(const QStringList &items);
    int Count() const { return static_cast<int>(m_items.size()); }

    int ItemIndex() const { return m_index; }
    void setItemIndex(int index);

    QColor Color() const { return m_color; }
    // An invalid colour puts back the surroundings' own background.
    void setColor(const QColor &color);
    QColor FontColor() const { return m_fontColor; }
    void setFontColor(const QColor &color);

    // The option button of item `index` (nullptr outside the items); for tests and looks.
    QRadioButton *button(int index) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

signals:
    // The chosen item changed to an item (never emitted for -1).
    void Click();

private:
    void applyIndex(int index);
    void userPicked(int id, bool checked);
    void applyPalette();
    void placeButtons();

    QStringList m_items;
    QButtonGroup *m_buttons = nullptr;
    int m_index = -1;
    QColor m_color;
    QColor m_fontColor;
    bool m_applying = false;
};
