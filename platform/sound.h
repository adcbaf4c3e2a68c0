// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The play-a-wav call of the monitor.
//
// Responsibilities: play a wav file named without a folder, found in the working directory
// (then in the installed data folder), in any coding libsndfile reads; return at once; a new
// sound cuts off the one playing; a missing file, or a machine without sound, plays nothing
// and says nothing; a file that is there but cannot be played plays nothing and says why in
// one line on stderr, once per file and run. Each file is decoded once until it changes, and
// a machine without sound is tried again only every few seconds or when its sound setup
// changes. The window thread never waits on the audio system.
//
// The sounds go to one device, ALSA's default unless the operator chose another (see
// sound_device.h for how a choice is named). A chosen device that is not there, or goes
// while in use, is never replaced by another: the sounds stay silent, and one line on
// stderr says so, until it is back or another is chosen. (A server output that goes while
// the device is kept open takes the stream with it: ALSA's pulse plugin fails a stream the
// server has moved elsewhere, and the next open finds the output gone.)

#include "sound_device.h"

#include <QString>
#include <QStringList>

#include <memory>

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString &fileName) = 0;
    // The device for the sounds from the next one on; empty: ALSA's default. Returns at once.
    virtual void setDevice(const QString &device) { (void)device; }
};

// Plays nothing: for a run without sounds.
class SilentSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &) override {}
};

// The real player: the chosen device (ALSA's "default" until one is set) on a worker thread of its
// own. Created on first use, stopped at program exit.
SoundPlayer &systemSoundPlayer();

// The folders the real player searches, in order: the working directory (an empty entry),
// then the folder the sounds are installed to.
QStringList defaultSoundFolders();

// A player of its own (on ALSA's "default" until a device is set), searching `folders` in order (an
// empty entry is the working directory at the time of each play). Destroying it stops its sound; it
// never waits more than a moment for an audio system that does not answer.
std::unique_ptr<SoundPlayer> makeAlsaSoundPlayer(const QStringList &folders);

// The devices there are now: the sound server's outputs (when a server answers within a
// moment) and the sound cards' playback devices, by their names. Waits up to about a
// second for a server that does not answer: not for the window thread.
struct SoundDevices
{
    QList<SoundOutput> outputs;
    QList<SoundCardDevice> cards;
};
SoundDevices listSoundDevices();
