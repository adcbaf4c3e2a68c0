// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMain_Form, reached program-wide as Main_Form: the monitor's one window. It shows what it
// is handed and says what the user asks for; the station it shows is someone else's (a
// StationCore, wired by MonitorProgram), so the same window can be fed from afar.
//
// Responsibilities:
//  - the lamps and the status bar, by the display steps it is given (ShowSteps), and the
//    banner and the sequence tones' check mark by the options (ShowOptions);
//  - the menus: the dialogs shown over the window with the options last handed to it, the
//    tones and notifications switches told by signals, Quit and a close request handed to
//    the shutdown it is given (which says whether the run ends);
//  - File > Event Log… on the log file it is given;
//  - the window's place from the options at start, when it is on a screen.

#include "options_file.h"
#include "sequencer_box.h"
#include "status_display.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>

class EventLogFile;
class QAction;
class QFrame;
class QLabel;
class QStatusBar;
class TEvent_Log_Form;
class TShape;

// The application title: the window caption and the title of every error box.
inline const QString kMonitorTitle = QStringLiteral("\"Zentrova\" TR Sequencer Monitor");

class TMain_Form : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMain_Form(QWidget *parent = nullptr);
    ~TMain_Form() override;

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

    // What is to be shown: lamp fills and panel texts, in order; other steps are not the
    // window's and are passed over.
    void ShowSteps(const DisplaySteps &steps);
    // The banner and the tones' check mark; the dialogs open with these options.
    void ShowOptions(const MonitorConfig &config);
    const MonitorConfig &shownOptions() const { return m_options; }
    // The place the options give, when it is on a screen (else the window system's).
    void PlaceFromOptions(const MonitorConfig &config);
    // The notifications switch as it stands.
    void ShowNotificationsOn(bool on);
    // Whether the event log window shows UTC.
    void ShowEventLogUtc(bool on);

    // The log File > Event Log… shows; not owned, alive as long as the window.
    void setEventLog(EventLogFile *file) { m_eventLogFile = file; }
    TEvent_Log_Form *eventLogWindow() const { return m_eventLog; }
    void bringToFront();

    // Quit and a close request run `shutDown`, which answers whether the run ends.
    void setShutDown(std::function<bool()> shutDown) { m_shutDown = std::move(shutDown); }
    // The run has ended: a close is let through from now on without asking.
    void setEnded() { m_ended = true; }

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

public slots:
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

signals:
    void sequenceTonesChosen(bool on);
    void notificationsChosen(bool on);
    void eventLogUtcChosen(bool on);

protected:
    // Close_Query: a close request runs the shutdown, and is refused while a dialog is up
    // or when the run goes on.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();

    MonitorConfig m_options;
    EventLogFile *m_eventLogFile = nullptr;
    TEvent_Log_Form *m_eventLog = nullptr;
    bool m_eventLogUtc = false;
    std::array<QLabel *, 3> m_panels{};
    std::function<bool()> m_shutDown;
    bool m_ended = false;
};

extern TMain_Form *Main_Form;
