// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMain_Form, reached program-wide as Main_Form: the monitor's one window.
//
// Responsibilities:
//  - start-up (FormCreate, run once from the constructor): options file, window position,
//    port open and purge, in that order, with the poll already ticking underneath any box;
//  - the status poll (Timer1_Process, every 100 ms for the life of the window): one report a
//    tick applied through applyState and applyOutputs, misses counted, the link declared
//    failed on every tenth miss in a row;
//  - a line that hangs up (a pulled adapter) is let go and the same port tried again about
//    once a second, with no box, until it opens and the poll goes on;
//  - shutdown (QuitClick, or a close request): writes the options file once per run, then
//    closes the port; a failed save says why and lets the user quit without saving or stay;
//  - an end requested from outside (EndOnRequest: a signal, a logout): one save attempt
//    without a box, then the end whatever its outcome.
// Everything the poll touches is built before FormCreate can show its first box.

#include "options_file.h"
#include "poll_cycle.h"
#include "qccom32.h"
#include "serial_line.h"
#include "station_events.h"
#include "status_display.h"
#include "status_report.h"
#include "tx_period.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class DesktopNotifications;
class QAction;
class QFrame;
class QLabel;
class QStatusBar;
class SoundPlayer;
class TEvent_Log_Form;
class TShape;

// The application title: the window caption and the title of every error box.
inline const QString kMonitorTitle = QStringLiteral("\"Zentrova\" TR Sequencer Monitor");

class TMain_Form : public QMainWindow
{
    Q_OBJECT
public:
    // port: the line the window talks to; nullptr means QCCom321. sound: nullptr plays
    // nothing (tests pass a recording player, main.cpp the system one). Runs FormCreate.
    explicit TMain_Form(SerialLine *port = nullptr, SoundPlayer *sound = nullptr,
                        QWidget *parent = nullptr);
    ~TMain_Form() override;

    // Options for the whole run; the dialogs' choices change it through the operations
    // below, shutdown saves it.
    MonitorConfig config;
    MonitorConfig &Config() { return config; }
    // Formed once at start-up from the working directory of that moment.
    QString optionsPath() const { return m_optionsPath; }

    TQCCom32 QCCom321;

    // Controls, named as on the form.
    QLabel *Label8 = nullptr; // banner
    QFrame *Bevel1 = nullptr;
    QFrame *Bevel2 = nullptr;
    QLabel *Label7 = nullptr; // "PTT"
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    TShape *PTT_LED = nullptr;
    TShape *O1_LED = nullptr;
    TShape *O2_LED = nullptr;
    TShape *O3_LED = nullptr;
    TShape *O4_LED = nullptr;
    TShape *O5_LED = nullptr;
    TShape *O6_LED = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    // O1_LED .. O6_LED, OUT-1 first.
    std::array<TShape *, kOutputCount> outputLamps() const;

    // Status bar panels 0 (port and link), 1 (armed), 2 (RX/TX and TX time).
    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;

    // The event log and, once set, the desktop notifications of this run.
    StationEvents &events() { return *m_events; }
    // Not owned; its clicks bring this window to the front.
    void setNotifications(DesktopNotifications *notifications);
    TEvent_Log_Form *eventLogWindow() const { return m_eventLog; }
    void bringToFront();

    // Off while one of the dialogs is up: the window keeps its look, but takes no click, key
    // or close until the dialog is left.
    void setTakesInput(bool on);
    bool takesInput() const;

    // Menu items.
    QAction *EventLog1 = nullptr;
    QAction *Quit = nullptr;
    QAction *Banner1 = nullptr;
    QAction *Sound1 = nullptr; // checked: Sequence_Tones
    QAction *TimeoutTone1 = nullptr;
    QAction *COM_Port1 = nullptr;
    QAction *SoundDevice1 = nullptr;
    QAction *Notifications1 = nullptr; // checked: desktop notifications on
    QAction *Hints1 = nullptr;         // checked: hints on
    QAction *About1 = nullptr;

    // All precise timers: a coarse one may fire up to 5 % early.
    QTimer Timer1;        // 100 ms, runs from creation to the end
    QTimer TX_Timer;      // 1000 ms, stopped at creation
    QTimer Timeout_Timer; // 1000 ms, started by start-up once the port is open
    // About 1000 ms; runs only from a hang-up of the line until the same port opens again.
    QTimer Reopen_Timer;

    int missCount() const { return m_poll.missCount; }
    bool linkUp() const { return m_poll.linkUp; }

    // Steps of the poll cycle. applyState and applyOutputs give the bad digit they met, which
    // ends the cycle with its error box; what they did before it stays.
    std::optional<char> applyState(const SequencerStatus &status);
    std::optional<char> applyOutputs(const SequencerStatus &status);
    void grayAllLamps();
    void stopAndClearTxTime();

    // TX time and timeout count: txSeconds, txMinutes, timeoutSeconds, timeoutSounded.
    TxPeriod tx;

    // What the dialogs hand back, applied by the window.
    // The banner line, taken exactly as given and shown at once.
    void SetBanner(const QString &banner);
    // Closes the line and opens it again on `port` (also the same one; 0 names no device);
    // the link counts as failed until the first good report on the new line.
    void ChangePort(int port);
    // The timeout alarm's options, in force from the next report.
    void SetTimeoutTone(bool on);
    void SetTimeoutDelay(int delayIndex);
    // The sounds go to `device` from now on (empty: the default), kept for the next run, and
    // the switching tone plays on it at once so the operator hears where they go.
    void SetSoundDevice(const QString &device);

    // Saves without asking anything, tells a failure on stderr, closes the port and ends the
    // event loop; `why` names the request ("SIGTERM") in that message.
    void EndOnRequest(const QString &why);
    // The desktop is logging out or shutting down: a save that waits for nobody.
    void SaveAtSessionEnd();
    // 0, or 1 when the run ended without its options saved.
    int exitCode() const { return m_exitCode; }
    bool ended() const { return m_shutDown; }

public slots:
    void Timer1_Process();
    void TX_Timer_OnTimer();
    void Timeout_Timer_Expire();
    void Reopen_Timer_OnTimer();

    void EventLog1Click();
    void QuitClick();
    void Banner1Click();
    void Sound1Click();
    void TimeoutTone1Click();
    void COM_Port1Click();
    void SoundDevice1Click();
    void Notifications1Click();
    void Hints1Click();
    void About1Click();

protected:
    // Close_Query: a close request runs the shutdown, and is refused while a dialog is up
    // or when the save failed.
    void closeEvent(QCloseEvent *event) override;

    SoundPlayer *m_sound = nullptr;

private:
    void buildControls();
    void buildMenus();
    void FormCreate();
    void applyConfigToWindow();
    void declareLinkFailed(bool grayLamps);
    std::optional<char> runDisplaySteps(const DisplaySteps &steps);
    // Quit and close: true when the run ends (saved, or the user chose to quit without).
    bool shutDown();
    QString saveOptions();
    void finishRun();

    std::unique_ptr<StationEvents> m_events;
    TEvent_Log_Form *m_eventLog = nullptr;
    bool m_alarmThisTick = false; // the timeout tone sounded in this tick's report
    SerialLine *m_port = nullptr;
    PollState m_poll;
    QString m_optionsPath;
    std::array<QLabel *, 3> m_panels{};
    bool m_shutDown = false;
    bool m_saving = false; // a save's error box is up: a second close request waits for it
    int m_exitCode = 0;
};

extern TMain_Form *Main_Form;
