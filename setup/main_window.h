// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMain_Form: the setup tool's one main window, the only store of the settings while the
// program runs.
//
// Responsibilities:
//  - lay out the eight pages with every control, text, colour, default and help text;
//  - keep outputs, delay lists and feedback boxes consistent whenever an output's state
//    changes, by the user or by a load (RadioGroup1Click .. RadioGroup6Click), and enable
//    the timeout list only while the timeout tone is on (RadioGroup9Click);
//  - take the port number from the port box, switch hints, and start a transfer by
//    taking no more input and showing the confirmation dialog;
//  - run the confirmed transfer on its line and show its progress and result;
//  - turn its controls into a SequencerSettings and back.
// While it takes no input its close box does nothing; otherwise closing it ends the program.

#include "combo_box.h"
#include "option_group.h"
#include "port_lend.h"
#include "serial_line.h"
#include "settings_image.h"
#include "transfer_runner.h"

#include <QColor>
#include <QWidget>

#include <array>

class LinkAdapterDialog;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

class TMain_Form : public QWidget
{
    Q_OBJECT
public:
    // line: what the window talks to (the program's QCCom321, asking before it gives up an
    // open); waitScale multiplies every wait of the transfers (1 outside tests).
    explicit TMain_Form(SerialLine &line, double waitScale = 1.0, QWidget *parent = nullptr);
    ~TMain_Form() override;

    SequencerSettings ReadSettingsFromWindow() const;
    // Loads in a fixed order so that each output's rule runs as the states change. A record
    // without TimeoutDelay, or an index a list does not hold, leaves that list on its item;
    // a TimeoutDelay is selected also when the timeout tone is off (a box's answer then
    // carries none, a settings file always does).
    void LoadSettingsIntoWindow(const SequencerSettings &settings, const QString &firmwareVersion);

    // Settings files. Opening loads the file's settings as a read loads the box's; saving
    // writes what ReadSettingsFromWindow gives. Neither touches the port, the transfer result
    // fields or the progress bar. A failure is shown in a box naming the file (and the line)
    // and changes nothing; the return value says whether it worked.
    bool OpenSettingsFile(const QString &path);
    bool SaveSettingsFile(const QString &path);

    // The transfer result field: text and background (an invalid colour: the group's own).
    void setResultField(const QString &text, const QColor &background);
    // One step of ProgressBar1; a step past its end starts it over from the beginning.
    void StepProgressBar(int step);
    // ProgressBar1 back at its start.
    void ResetProgressBar();

    // From a transfer button's click until the flow's last dialog is dismissed the window
    // takes no input of any kind, yet it is drawn as ever: its result field's colours are
    // the transfer's outcome, and a greyed window would hide them.
    void setTakesInput(bool on);
    bool takesInput() const;

    // The transfers, each run on the line taking no input until the result dialog
    // shown at its end is dismissed. The read loads the answer only when it is valid and
    // decodes; the write calls it a success only when the box then holds, character for
    // character, the image sent, and never changes the window's settings. A call while a
    // transfer runs is refused.
    void RunRead();
    void RunWrite();
    // True from the start of a transfer until its result dialog is shown.
    bool transferRunning() const { return m_preparing || m_transfer.running(); }
    // The program is asked to end (a signal): at once when no transfer runs; otherwise the
    // transfer is cut short as the box expects, its line restored, and the program ends
    // when the port is closed, with one line on stderr saying whether the box may already
    // hold new settings. Asked again, the box's wait for its new settings is cut short.
    void EndProgram();

    // Handlers, public so that tests and the dialogs can drive them.
    void FormCreate();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void RadioGroup3Click();
    void RadioGroup4Click();
    void RadioGroup5Click();
    void RadioGroup6Click();
    void RadioGroup9Click();
    void ComboBox11Chg();
    void CheckBox7Click();
    void BitBtn4Click();
    void BitBtn3Click();
    // Ask for a file in the desktop's own dialog (starting in the working folder), then
    // open or save it. Ctrl+O and Ctrl+S do the same from every page.
    void OpenSettingsClick();
    void SaveSettingsClick();
    // "Link Adapter…": the dialog that links a plugged-in adapter as a COMn of the working
    // folder; a port it links becomes the chosen one when the box lists it.
    void LinkAdapterClick();
    void PortLinked(int port);
    // What the chosen port stands for, beside the port box.
    void ShowPortDescription();

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *TabSheet5 = nullptr;
    QWidget *TabSheet6 = nullptr;
    QWidget *TabSheet7 = nullptr;
    QWidget *TabSheet8 = nullptr;

    // Page 1: output states.
    QFrame *Bevel3 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    TRadioGroup *RadioGroup1 = nullptr;
    TRadioGroup *RadioGroup2 = nullptr;
    TRadioGroup *RadioGroup3 = nullptr;
    TRadioGroup *RadioGroup4 = nullptr;
    TRadioGroup *RadioGroup5 = nullptr;
    TRadioGroup *RadioGroup6 = nullptr;

    // Page 2: delays.
    QFrame *Bevel1 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;
    QLabel *StaticText5 = nullptr;
    QLabel *StaticText6 = nullptr;
    TComboBox *ComboBox1 = nullptr;
    TComboBox *ComboBox2 = nullptr;
    TComboBox *ComboBox3 = nullptr;
    TComboBox *ComboBox4 = nullptr;
    TComboBox *ComboBox5 = nullptr;
    TComboBox *ComboBox6 = nullptr;
    TComboBox *ComboBox7 = nullptr;
    TComboBox *ComboBox8 = nullptr;
    TComboBox *ComboBox9 = nullptr;
    TComboBox *ComboBox10 = nullptr;

    // Page 3: feedback.
    QFrame *Bevel2 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *StaticText7 = nullptr;
    QLabel *StaticText8 = nullptr;
    QLabel *StaticText9 = nullptr;
    QLabel *StaticText10 = nullptr;
    QLabel *StaticText11 = nullptr;
    QLabel *StaticText12 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr;
    QCheckBox *CheckBox6 = nullptr;

    // Page 4: PTT logic.
    QFrame *Bevel4 = nullptr;
    QLabel *Label14 = nullptr;
    TRadioGroup *RadioGroup7 = nullptr;

    // Page 5: tones.
    QFrame *Bevel6 = nullptr;
    QFrame *Bevel8 = nullptr;
    QFrame *Bevel7 = nullptr;
    QLabel *Label15 = nullptr;
    QLabel *Label17 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label16 = nullptr;
    TRadioGroup *RadioGroup8 = nullptr;
    TRadioGroup *RadioGroup10 = nullptr;
    TRadioGroup *RadioGroup9 = nullptr;
    TComboBox *ComboBox12 = nullptr;

    // Page 6: transfers.
    QGroupBox *GroupBox2 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLabel *Label11 = nullptr;
    TComboBox *ComboBox11 = nullptr;
    QPushButton *LinkAdapterButton = nullptr;
    QLabel *PortDescription = nullptr;
    QPushButton *OpenSettingsButton = nullptr;
    QPushButton *SaveSettingsButton = nullptr;
    QPushButton *BitBtn4 = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;

    // Page 7: about.
    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *StaticText16 = nullptr;

    // Page 8: help.
    QFrame *Panel2 = nullptr;
    QLabel *HELP = nullptr;
    QLabel *StaticText13 = nullptr;
    QLabel *StaticText14 = nullptr;
    QFrame *Shape1 = nullptr;
    QLabel *StaticText15 = nullptr;
    QCheckBox *CheckBox7 = nullptr;

    SerialLine &line() const { return *m_line; }

    // Output selectors, delay lists (RX, TX) of the step into each output, feedback boxes,
    // all indexed from 0 = OUT-1.
    std::array<TRadioGroup *, kOutputCount> outputGroups() const;
    std::array<QCheckBox *, kOutputCount> feedbackBoxes() const;
    // TX delay lists from the OUT-1/OUT-2 pair up, and RX likewise.
    std::array<TComboBox *, kDelayCount> txDelayLists() const;
    std::array<TComboBox *, kDelayCount> rxDelayLists() const;
    // ComboBox1 .. ComboBox10 at [0] .. [9].
    std::array<TComboBox *, 2 * kDelayCount> delayLists() const;

signals:
    // After a transfer's result dialog has been shown; `success` says which one.
    void transferFinished(bool success);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void buildPage4();
    void buildPage5();
    void buildPage6();
    void buildPage7();
    void buildPage8();
    void connectHandlers();
    void applyHints();
    // The rule of output `n` (1..6) for its new state.
    void outputRule(int n);
    // The field shows the transfer running; painted before the first step is taken.
    void showTransferStarted(const char *inProgressText);
    // The outcome's popup and result field.
    void showTransferSucceeded();
    void showTransferFailed();
    void finishRead(const QByteArray &answer);
    void finishWrite(const QByteArray &answer, const QByteArray &image);

    // Runs `start` with `script` once the port may be opened: at once, or when the monitor
    // holding it has lent it (or has not, and the transfer meets the busy port as ever).
    // A port found free is opened then, and the script handed on without its first Open.
    void whenPortReady(TransferScript script, std::function<void(const TransferScript &)> start);
    // The transfer's end ends the program: it was cut short by EndProgram().
    bool endAfterTransfer();

    SerialLine *m_line = nullptr;
    TransferRunner m_transfer;
    PortBorrower m_borrower;
    LinkAdapterDialog *m_linkAdapter = nullptr;
    bool m_preparing = false;
    bool m_endRequested = false;
};

extern TMain_Form *Main_Form;
