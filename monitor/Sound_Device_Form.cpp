// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sound_Device_Form.h"

#include "combo_box.h"
#include "fonts.h"
#include "hints.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

// Lets the user pick a sound output from a list that is gathered on a worker thread while the
// dialog stays usable. Showing it fills the box from the last result and starts listDevices;
// onListed then takes the new result and fills the box again. Rows and m_entries share one order,
// so the picked row is the index of its device. OK stores and announces a valid pick, and the
// other ways out just leave.
TSound_Device_Form *Sound_Device_Form = nullptr;

namespace {

const char kSoundDeviceHint[] =
    "SOUND DEVICE: Choose where the monitor's tones and alarms are played. Keep them off the "
    "radio's own sound interface, or they go out on the air.";

constexpr int kListedAtOnce = 12;

} // namespace

TSound_Device_Form::TSound_Device_Form(QWidget *parent)
    : DialogFrame(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , Label1(new QLabel(QStringLiteral("Device:"), this))
    , Device_ComboBox(new TComboBox(this))
    , Sound_Device_OK_Butt(new QPushButton(QStringLiteral("OK"), this))
    , Sound_Device_Cancel_Butt(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Sound Device"));
    setFont(uiFont(11));
    Hints::setHint(this, QString::fromLatin1(kSoundDeviceHint));
    setFixedSize(341, 67);

    Label1->setGeometry(10, 11, 44, 15);
    FitLabelFont(Label1);
    Device_ComboBox->setGeometry(58, 8, 273, 21);
    Device_ComboBox->setDropDownCount(kListedAtOnce);
    Device_ComboBox->setAccessibleName(QStringLiteral("Sound device"));
    Label1->setBuddy(Device_ComboBox);

    Sound_Device_OK_Butt->setGeometry(83, 37, 77, 20);
    Sound_Device_OK_Butt->setDefault(true);
    Sound_Device_Cancel_Butt->setGeometry(181, 37, 77, 20);

    connect(Sound_Device_OK_Butt, &QPushButton::clicked, this,
            &TSound_Device_Form::Sound_Device_OK_ButtClick);
    connect(Sound_Device_Cancel_Butt, &QPushButton::clicked, this,
            &TSound_Device_Form::Sound_Device_Cancel_ButtClick);
    connect(&m_listing, &QFutureWatcherBase::finished, this, &TSound_Device_Form::onListed);
    fillList(m_devices, m_device);
}

TSound_Device_Form::~TSound_Device_Form()
{
    // A listing under way ends within its own bound; its result has nobody to go to.
    m_listing.disconnect(this);
    // Blocks while a listing is still running, and returns at once when none was started.
    m_listing.waitForFinished();
}

void TSound_Device_Form::ShowDevice(const QString &device)
{
    // Stored without touching the box; the next fillList that goes by m_device selects it.
    m_device = device;
}

void TSound_Device_Form::fillList(const SoundDevices &devices, const QString &chosen)
{
    // Replaced together with the rows below: OK and onListed look up the picked row in m_entries,
    // so the two must not differ.
    m_entries = SoundDeviceEntries(devices.outputs, devices.cards, chosen);
    Device_ComboBox->clear();
    for (const SoundDeviceEntry &entry : m_entries)
        Device_ComboBox->addItem(entry.text);
    Device_ComboBox->setItemIndex(SoundDeviceIndex(m_entries, chosen));
    // The box keeps its place; the open list is as wide as its longest name.
    QAbstractItemView *list = Device_ComboBox->view();
    // Frame and scroll bar are added so that they do not cover the text: a longest name of 300
    // with a frame of 1 and a scroll bar of 16 gives 318.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TSound_Device_Form::Sound_Device_Form_OnShow()
{
    // What was found last time shows at once; the list is brought up to date when the
    // machine has said what it has now.
    fillList(m_devices, m_device);
    Sound_Device_OK_Butt->setFocus();
    // One listing at a time. Reopened during a run, the dialog waits for that result instead of
    // starting another.
    if (!m_listing.isRunning())
        m_listing.setFuture(QtConcurrent::run(listDevices));
}

void TSound_Device_Form::onListed()
{
    m_devices = m_listing.result();
    // The operator's pick so far stays chosen in the new list.
    const int picked = Device_ComboBox->ItemIndex();
    // Read before fillList replaces m_entries, while the row number still fits the old list. With
    // no row picked (-1) the device in force is used.
    const QString chosen =
        picked >= 0 && picked < m_entries.size() ? m_entries.at(picked).device : m_device;
    // Once the dialog is hidden, a pick that was not confirmed no longer counts, and the list goes
    // back to m_device.
    fillList(m_devices, isVisible() ? chosen : m_device);
    emit devicesListed();
}

void TSound_Device_Form::Sound_Device_OK_ButtClick()
{
    const int picked = Device_ComboBox->ItemIndex();
    // Without a valid row nothing is stored or emitted, yet the dialog still closes.
    if (picked >= 0 && picked < m_entries.size()) {
        m_device = m_entries.at(picked).device;
        emit deviceChosen(m_device);
    }
    leave();
}

void TSound_Device_Form::Sound_Device_Cancel_ButtClick()
{
    leave();
}

void TSound_Device_Form::Sound_Device_CloseQuery()
{
    leave();
}
