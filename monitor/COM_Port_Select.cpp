// SPDX-License-Identifier: GPL-3.0-or-later
#include "COM_Port_Select.h"

#include "combo_box.h"
#include "fonts.h"
#include "hints.h"
#include "link_adapter_dialog.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

// Runs the dialog that picks one of four listed COM ports and describes what the port stands for.
// ShowPort only stores the number; the list takes it when the dialog is shown, and OK stores the
// new choice and emits it before leaving. List rows count from 0 and ports from 1, so the methods
// convert between them, with row -1 and port 0 both meaning no choice. The adapter dialog reports
// a linked port back through PortLinked, which selects and describes it.
TCOM_Port_Sel *COM_Port_Sel = nullptr;

namespace {

const char kPortDialogHint[] = "COM PORT SELECTION: Enter the COM port to which the TR Sequencer "
                               "is connected to. Range is COM1 to COM4.";

// Sets the list's length and the range checks alike; the hint above spells the range out in words
// and does not follow this number.
constexpr int kListedPorts = 4;

} // namespace

TCOM_Port_Sel::TCOM_Port_Sel(const QString &stationFolder, QWidget *parent)
    : DialogFrame(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , COMPort_ComboBox(new TComboBox(this))
    , COM_Port_Sel_OK_Butt(new QPushButton(QStringLiteral("OK"), this))
    , Button2(new QPushButton(QStringLiteral("Cancel"), this))
    , PortDescription(new QLabel(this))
    , LinkAdapterButton(new QPushButton(QStringLiteral("Link Adapter\u2026"), this))
    , m_stationFolder(stationFolder)
{
    setWindowTitle(QStringLiteral("COM Port Selection"));
    setFont(uiFont(11));
    Hints::setHint(this, QString::fromLatin1(kPortDialogHint));
    // Wider than the list and its two buttons alone: room beside them for what the chosen
    // port is and for Link Adapter.
    setFixedSize(300, 67);

    COMPort_ComboBox->setGeometry(69, 8, 59, 21);
    for (int port = 1; port <= kListedPorts; ++port)
        COMPort_ComboBox->addItem(QStringLiteral("COM%1").arg(port));
    COMPort_ComboBox->setDropDownCount(kListedPorts);
    COMPort_ComboBox->setItemIndex(0);

    COM_Port_Sel_OK_Butt->setGeometry(17, 37, 77, 20);
    COM_Port_Sel_OK_Butt->setDefault(true);
    Button2->setGeometry(104, 37, 77, 20);
    PortDescription->setGeometry(136, 4, 158, 30);
    PortDescription->setFont(uiFont(10));
    PortDescription->setWordWrap(true);
    // Plain text, so that markup characters in a description appear as they are.
    PortDescription->setTextFormat(Qt::PlainText);
    PortDescription->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LinkAdapterButton->setGeometry(194, 37, 94, 20);

    connect(COM_Port_Sel_OK_Butt, &QPushButton::clicked, this,
            &TCOM_Port_Sel::COM_Port_Sel_OK_ButtClick);
    connect(Button2, &QPushButton::clicked, this, &TCOM_Port_Sel::COM_Port_Sel_Cancel_Butt_Click);
    connect(COMPort_ComboBox, &TComboBox::Change, this, &TCOM_Port_Sel::COMPort_ComboBoxChg);
    connect(LinkAdapterButton, &QPushButton::clicked, this, &TCOM_Port_Sel::LinkAdapterClick);
}

void TCOM_Port_Sel::COMPort_ComboBoxChg()
{
    const QString text =
        SerialPorts(m_stationFolder).describe(COMPort_ComboBox->ItemIndex() + 1);
    PortDescription->setText(text);
    // The label holds 158 x 30 pixels; the tooltip gives the whole text when it does not fit.
    PortDescription->setToolTip(text);
}

void TCOM_Port_Sel::LinkAdapterClick()
{
    // Built at the first click and then kept, so portLinked is connected once; connecting at each
    // click would run PortLinked several times for one link.
    if (!m_linkAdapter) {
        m_linkAdapter = new LinkAdapterDialog(m_stationFolder, SerialPorts::systemByIdFolder(),
                                              SerialPorts::systemDetails(), this);
        m_linkAdapter->setWindowModality(Qt::WindowModal);
        connect(m_linkAdapter, &LinkAdapterDialog::portLinked, this, &TCOM_Port_Sel::PortLinked);
    }
    // With no item chosen, -1 + 1 gives 0, which is raised to COM1.
    m_linkAdapter->setPort(std::max(1, COMPort_ComboBox->ItemIndex() + 1));
    m_linkAdapter->show();
}

void TCOM_Port_Sel::PortLinked(int port)
{
    // The list holds COM1 to COM4; OK then opens the port linked.
    if (port >= 1 && port <= kListedPorts)
        COMPort_ComboBox->setItemIndex(port - 1);
    // Called even if the row stays the same: linking COM2 while COM2 is chosen leaves row 1, yet
    // its description may have changed.
    COMPort_ComboBoxChg();
}

void TCOM_Port_Sel::ShowPort(int port)
{
    m_port = port;
}

void TCOM_Port_Sel::COM_Port_Sel_Show()
{
    // Port 3 selects row 2; port 7 gives -1, which leaves the list without a choice.
    COMPort_ComboBox->setItemIndex(m_port >= 1 && m_port <= kListedPorts ? m_port - 1 : -1);
    COMPort_ComboBoxChg();
    COM_Port_Sel_OK_Butt->setFocus();
}

void TCOM_Port_Sel::COM_Port_Sel_OK_ButtClick()
{
    // No item chosen gives port 0, which names no device: the window's opening then fails
    // with the component's own warning, and the user can pick again. That warning runs its
    // own loop with the dialog still up.
    m_port = COMPort_ComboBox->ItemIndex() + 1;
    emit portChosen(m_port);
    leave();
}

void TCOM_Port_Sel::COM_Port_Sel_Cancel_Butt_Click()
{
    leave();
}

void TCOM_Port_Sel::COM_Port_CloseQuery()
{
    leave();
}
