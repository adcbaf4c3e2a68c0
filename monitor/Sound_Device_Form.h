// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound Device: where the monitor's sounds go, so an alarm never goes out on the air
// through the radio's own sound interface.
//
// Responsibilities: list the default device, the sound server's outputs and the sound
// cards by name, the device in force (ShowDevice) chosen, also when it is not there now;
// the list is made off the window thread, so a sound server that does not answer costs the
// poll nothing; OK hands back the chosen device's name through deviceChosen (empty: the
// default); Cancel, Escape and the close box hand back nothing. Every way out gives the
// main window back.

#include "dialog_frame.h"
#include "sound.h"

#include <QFutureWatcher>
#include <QList>
#include <QString>

#include <functional>

class TComboBox;
class QLabel;
class QPushButton;

class TSound_Device_Form : public DialogFrame
{
    Q_OBJECT
public:
    explicit TSound_Device_Form(QWidget *parent = nullptr);
    ~TSound_Device_Form() override;

    QLabel *Label1;
    TComboBox *Device_ComboBox;
    QPushButton *Sound_Device_OK_Butt;
    QPushButton *Sound_Device_Cancel_Butt;

    // Where the list comes from: the machine's devices; tests give their own.
    std::function<SoundDevices()> listDevices = listSoundDevices;

    // The device in force, chosen in the list at the next showing.
    void ShowDevice(const QString &device);
    // What the list offers now, in its order.
    QList<SoundDeviceEntry> entries() const { return m_entries; }

    void Sound_Device_Form_OnShow();
    void Sound_Device_OK_ButtClick();
    void Sound_Device_Cancel_ButtClick();
    void Sound_Device_CloseQuery();

signals:
    void deviceChosen(const QString &device);
    // The devices there are now have been listed (tests wait on it).
    void devicesListed();

protected:
    void onShown() override { Sound_Device_Form_OnShow(); }
    void onCloseBox() override { Sound_Device_CloseQuery(); }
    void onEscape() override { Sound_Device_Cancel_ButtClick(); }

private:
    void fillList(const SoundDevices &devices, const QString &chosen);
    void onListed();

    QString m_device;
    SoundDevices m_devices;
    QList<SoundDeviceEntry> m_entries;
    QFutureWatcher<SoundDevices> m_listing;
};

extern TSound_Device_Form *Sound_Device_Form;
