// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which device the monitor's sounds go to, as the operator chose it, and what the Sound
// Device dialog lists.
//
// A choice is kept as an ALSA device name, so the player opens it as it is:
//  - empty: ALSA's default device (on a desktop, the sound server's default output);
//  - a sound server's output: "pulse:DEVICE=<output name>", through ALSA's pulse plugin,
//    which PulseAudio and PipeWire both serve;
//  - a sound card's playback device: "plughw:CARD=<card id>,DEV=<n>", by the card's id, so
//    the same card is found whatever order the cards come up in;
//  (a name with other characters than letters, digits, '_', '-' and '.' in double quotes)
//  - any other ALSA name an operator writes in by hand, used as given.
// The player must never let a sound go elsewhere than the chosen device: before it opens a
// server's output or a card it asks whether that one is there, so it needs to know which
// kind a name is (SoundDeviceTarget).

#include <QList>
#include <QString>

// One output of the sound server, as the server names and describes it.
struct SoundOutput
{
    QString name;
    QString description;
};

// One playback device of a sound card.
struct SoundCardDevice
{
    QString cardId;   // "CODEC"
    QString cardName; // "USB Audio CODEC"
    int device = 0;
    QString deviceName; // "USB Audio"
};

// One line of the dialog's list and the choice it stands for.
struct SoundDeviceEntry
{
    QString text;
    QString device;
    friend bool operator==(const SoundDeviceEntry &, const SoundDeviceEntry &) = default;
};

inline const QString kDefaultSoundDeviceText = QStringLiteral("Default device");

// The default first, then the server's outputs, then the cards' devices. A choice in force
// that is none of them (an output unplugged, a name written by hand) ends the list, marked,
// ("Not found: <name>"), so the dialog can show what is chosen and OK keeps it.
QList<SoundDeviceEntry> SoundDeviceEntries(const QList<SoundOutput> &outputs,
                                           const QList<SoundCardDevice> &cards,
                                           const QString &current);

QString ServerOutputDevice(const QString &outputName);
QString CardDevice(const QString &cardId, int device);

// What a device name asks for.
struct SoundDeviceTarget
{
    enum class Kind
    {
        Default,
        ServerOutput, // name: the output's name
        Card,         // name: the card's id, or its number as given
        Other
    };
    Kind kind = Kind::Default;
    QString name;
    friend bool operator==(const SoundDeviceTarget &, const SoundDeviceTarget &) = default;
};

SoundDeviceTarget ParseSoundDevice(const QString &device);

// The entry that stands for `current`: the default's for an empty name or "default", -1 when
// none does.
int SoundDeviceIndex(const QList<SoundDeviceEntry> &entries, const QString &current);

// The one line on stderr when the chosen device is not there: the sounds stay silent.
QString SoundDeviceGoneMessage(const QString &program, const QString &device,
                               const QString &reason);
