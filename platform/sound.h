#pragma once
// The play-a-wav call of the monitor.
//
// Responsibilities: play a wav file named without a folder, found in the working directory
// (then in the installed data folder); return at once; a new sound cuts off the one
// playing; a missing or unreadable file, or a machine without sound, plays nothing and
// says nothing. The window thread never waits on the audio system.

#include <QString>
#include <QStringList>

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString &fileName) = 0;
};

// The real player: ALSA "default" device on a worker thread of its own. Created on first
// use, stopped at program exit.
SoundPlayer &systemSoundPlayer();
