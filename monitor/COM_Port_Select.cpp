#include "COM_Port_Select.h"

#include "Main_Form_LEDs.h"
#include "combo_box.h"
#include "fonts.h"
#include "hints.h"
#include "poll_cycle.h"

#include <QPushButton>

TCOM_Port_Sel *COM_Port_Sel = nullptr;

namespace {

const char kPortDialogHint[] = "COM PORT SELECTION: Enter the COM port to which the TR Sequencer "
                               "is connected to. Range is COM1 to COM4.";

constexpr int kListedPorts = 4;

} // namespace

TCOM_Port_Sel::TCOM_Port_Sel(QWidget *parent)
    : TMonitorDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , COMPort_ComboBox(new TComboBox(this))
    , COM_Port_Sel_OK_Butt(new QPushButton(QStringLiteral("OK"), this))
    , Button2(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("COM Port Selection"));
    setFont(uiFont(11));
    Hints::setHint(this, QString::fromLatin1(kPortDialogHint));
    setFixedSize(197, 67);

    COMPort_ComboBox->setGeometry(69, 8, 59, 21);
    for (int port = 1; port <= kListedPorts; ++port)
        COMPort_ComboBox->addItem(QStringLiteral("COM%1").arg(port));
    COMPort_ComboBox->setDropDownCount(kListedPorts);
    COMPort_ComboBox->setItemIndex(0);

    COM_Port_Sel_OK_Butt->setGeometry(17, 37, 77, 20);
    COM_Port_Sel_OK_Butt->setDefault(true);
    Button2->setGeometry(104, 37, 77, 20);

    connect(COM_Port_Sel_OK_Butt, &QPushButton::clicked, this,
            &TCOM_Port_Sel::COM_Port_Sel_OK_ButtClick);
    connect(Button2, &QPushButton::clicked, this, &TCOM_Port_Sel::COM_Port_Sel_Cancel_Butt_Click);
}

void TCOM_Port_Sel::COM_Port_Sel_Show()
{
    Main_Form->setEnabled(false);
    const int port = Main_Form->config.Port_Number;
    COMPort_ComboBox->setItemIndex(port >= 1 && port <= kListedPorts ? port - 1 : -1);
    COM_Port_Sel_OK_Butt->setFocus();
}

void TCOM_Port_Sel::COM_Port_Sel_OK_ButtClick()
{
    TMain_Form *main = Main_Form;
    PollPort &line = main->pollPort();
    main->Timeout_Timer.stop();
    line.Close();
    // No item chosen gives port 0, which names no device: the opening below then fails
    // with the component's own warning, and the user can pick again.
    const int port = COMPort_ComboBox->ItemIndex() + 1;
    main->config.Port_Number = port;
    line.setPort(port);
    // The component's warning box (Abort/Retry) runs its own loop; the poll goes on under
    // it and finds the port closed until the user gives up or the port opens.
    line.Open();
    if (line.Opened())
        main->Timeout_Timer.start();
    hide();
    // The link counts as failed until the first good report on the new line.
    main->setPanelText(0, LinkPanelText(port, false));
    GiveBackMainWindow(main);
}

void TCOM_Port_Sel::COM_Port_Sel_Cancel_Butt_Click()
{
    LeaveDialogTo(this, Main_Form);
}

void TCOM_Port_Sel::COM_Port_CloseQuery()
{
    LeaveDialogTo(this, Main_Form);
}
