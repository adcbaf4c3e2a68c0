// SPDX-License-Identifier: GPL-3.0-or-later
#include "Banner_Edit.h"

#include "fonts.h"
#include "hints.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

TBanner_Form *Banner_Form = nullptr;

namespace {

const char kBannerDialogHint[] = "BANNER: Enter any identification or informational text to be "
                                 "displayed on the tool's banner.";

} // namespace

TBanner_Form::TBanner_Form(QWidget *parent)
    : DialogFrame(parent)
    , Edit1(new QLineEdit(this))
    , Banner_OK_Butt(new QPushButton(QStringLiteral("OK"), this))
    , Banner_Cancel_Butt(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Banner Edit"));
    setFont(uiFont(11));
    Hints::setHint(this, QString::fromLatin1(kBannerDialogHint));
    // A sizeable frame around a 330 x 94 window leaves this much inside; the user may still
    // resize it, and the controls stay where they are.
    resize(322, 67);
    setSizeGripEnabled(false);

    // The text box looks like the banner line it edits.
    Edit1->setGeometry(7, 7, 308, 23);
    Edit1->setFont(uiFont(12, true));
    QPalette palette = Edit1->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    Edit1->setPalette(palette);
    Edit1->setText(QStringLiteral("Banner Text"));
    // A banner has no length limit; Qt's line edit would otherwise cut it at 32767.
    Edit1->setMaxLength(std::numeric_limits<int>::max());

    Banner_OK_Butt->setGeometry(77, 39, 60, 20);
    Banner_OK_Butt->setDefault(true);
    Banner_Cancel_Butt->setGeometry(167, 39, 60, 20);

    connect(Banner_OK_Butt, &QPushButton::clicked, this, &TBanner_Form::Banner_OK_ButtClick);
    connect(Banner_Cancel_Butt, &QPushButton::clicked, this,
            &TBanner_Form::Banner_Cancel_ButtClick);
}

void TBanner_Form::ShowBanner(const QString &banner)
{
    m_banner = banner;
}

void TBanner_Form::Banner_Form_OnShow()
{
    Edit1->setText(m_banner);
    Edit1->selectAll();
    Edit1->setFocus();
}

void TBanner_Form::Banner_OK_ButtClick()
{
    m_banner = Edit1->text();
    emit bannerChosen(m_banner);
    leave();
}

void TBanner_Form::Banner_Cancel_ButtClick()
{
    leave();
}

void TBanner_Form::Banner_CloseQuery()
{
    leave();
}
