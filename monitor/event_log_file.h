// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's event log on disk: "Dulcavel-events.csv" in the station folder, with one
// older file "Dulcavel-events.old.csv" (line format: monitor_event.h).
//
// Responsibilities:
//  - append each event as one line with one write() of its own, so a killed program loses
//    at most the event being written; a write cut short (full disk) is taken back, so no
//    half line stays behind;
//  - rotate before a line would take the file past the limit: the file becomes the older
//    one (replacing it) and a new file starts with the header; where it cannot (a folder
//    that may not be changed, a folder at the older name) lines go on at the file's end and
//    stderr says once what is in the way;
//  - open both files as every station file is opened (platform/safe_file): another user's
//    link is refused, no file is made through a link, a device is never opened;
//  - read the events of a span of time back from both files, for the log window;
//  - never hold up the caller: all file work runs on a thread of its own, in the order it
//    was asked for, so a hung or full disk delays only the log. The thread is made for
//    work that comes and leaves a few seconds after the last of it, so a quiet station
//    runs without it. A log that cannot be
//    written costs one line on stderr (again only after it has worked in between).
// Results come back as signals on the owner's thread.

#include "monitor_event.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

inline const QString kEventLogFileName = QStringLiteral("Dulcavel-events.csv");
inline const QString kOlderEventLogFileName = QStringLiteral("Dulcavel-events.old.csv");

// Where a log is: its folder (which need not be writable, nor exist) and the name of its
// current file there; the older file's name has ".old" before the ".csv".
struct EventLogPlace
{
    // A folder alone is the station's own log.
    EventLogPlace(const QString &folder, const QString &name = kEventLogFileName)
        : folder(folder)
        , name(name)
    {
    }
    QString folder;
    QString name;
};

class EventLogFile : public QObject
{
    Q_OBJECT
public:
    // About a year of a busy station's events.
    static constexpr qint64 kRotateBytes = 5 * 1024 * 1024;
    // How long the worker thread waits for more work before it leaves.
    static constexpr std::chrono::milliseconds kWorkerStays{3000};

    explicit EventLogFile(const EventLogPlace &place, qint64 rotateBytes = kRotateBytes,
                          QObject *parent = nullptr,
                          std::chrono::milliseconds workerStays = kWorkerStays);
    // Gives what is queued a moment to reach the file, then lets the thread go: a log
    // stuck on a hung disk never keeps the program from ending.
    ~EventLogFile() override;

    QString path() const;
    QString olderPath() const;

    // Never waits. Far more events than a disk in trouble can take are dropped.
    void append(const MonitorEvent &event);
    // Reads back the events with from <= time < to, oldest first; answered by rangeRead
    // with the same request number after every append asked for before it.
    void readRange(const QDateTime &from, const QDateTime &to, int request);

    // Waits until every job asked for so far is done; false after timeoutMs. For tests
    // and for the end of the run.
    bool waitForIdle(int timeoutMs);

signals:
    // The event is in the file.
    void written(const MonitorEvent &event);
    // The log could not be written; reason: the system's text. Once per failure spell.
    void writeFailed(const QString &reason);
    void rangeRead(int request, const QList<MonitorEvent> &events, const QString &error);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
