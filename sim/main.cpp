// SPDX-License-Identifier: GPL-3.0-or-later
// zentrova-sim: the sequencer box on a pseudo-terminal, for the demo and for trying the
// programs by hand. It links the pty as a COMn entry, plays one scenario until SIGTERM or
// SIGINT, and removes its link on the way out.

#include "command_line.h"
#include "emulator.h"
#include "end_signals.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <vector>

namespace {

// One stage of a scenario whose report changes by itself: the status report and how long it stands
// before main's timer moves on to the next.
struct Step
{
    // Counted down in ticks of kStepMs, so a time that is no multiple of 50 is rounded up: 120
    // would last three ticks, 150 ms.
    int msecs;
    const char *report; // 10 characters; the line feed is added
};

// Disarmed, armed RX, then armed TX with the long tone due once the sequence has completed,
// an output fault, back to RX with its own long tone. Each report holds for its time.
const std::vector<Step> kCycle = {
    {3000, "M022222200"}, {2500, "M122222200"}, {200, "M122222280"},  {300, "M344444400"},
    {200, "M344444480"},  {2500, "M344444400"}, {2000, "M344844400"}, {300, "M122222200"},
    {200, "M122222280"},  {2500, "M122222200"}, {1500, "M122221100"},
};

// Copies up to the terminating NUL and adds the line feed, giving the 11 bytes setStatusReport()
// expects. The length is not checked, so the caller must pass exactly ten characters.
QByteArray reportLine(const char *ten)
{
    return QByteArray(ten) + '\n';
}

// What the options tell the scenarios that take a value.
struct Values
{
    // main overwrites all four fields from the options, so the defaults that count are those of
    // the options there; a change made only here has no effect.
    int delayMs = 150;
    int gapMs = 120;
    QByteArray extra = "X";
    // Counted from 1 with the leading M as position 1, so the first digit is at 2.
    int position = 5;
};

// One row of the --scenario table. main calls apply once, before the box starts; a row with
// reports also has them put in turn by the timer.
struct Scenario
{
    const char *name;
    const char *help;
    // A plain function pointer, so the lambdas in the table cannot capture anything: whatever an
    // option sets has to reach them through values.
    void (*apply)(SequencerEmulator &box, const Values &values);
    const std::vector<Step> *reports = nullptr; // reports that take turns, from the first
};

// The first is the default.
const Scenario kScenarios[] = {
    {"armed-rx", "armed, receiving, every output open (the default)",
     [](SequencerEmulator &, const Values &) {}},
    {"disarmed-rx", "disarmed, receiving, every output open",
     [](SequencerEmulator &box, const Values &) { box.setStatusReport(reportLine("M022222200")); }},
    {"armed-tx", "armed, transmitting, every output closed",
     [](SequencerEmulator &box, const Values &) { box.setStatusReport(reportLine("M344444400")); }},
    {"disarmed-tx", "disarmed, transmitting, every output closed",
     [](SequencerEmulator &box, const Values &) { box.setStatusReport(reportLine("M244444400")); }},
    {"outputs-off", "armed, receiving, OUT-5 and OUT-6 turned off",
     [](SequencerEmulator &box, const Values &) { box.setStatusReport(reportLine("M122221100")); }},
    {"fault", "armed, transmitting, OUT-3 in feedback fault",
     [](SequencerEmulator &box, const Values &) { box.setStatusReport(reportLine("M344844400")); }},
    {"cycle", "disarmed, armed RX, armed TX with long tones and a fault, repeating",
     [](SequencerEmulator &, const Values &) {}, &kCycle},
    {"silent", "takes every command, answers nothing",
     [](SequencerEmulator &box, const Values &) { box.setFaults({.silent = true}); }},
    {"late", "answers after --delay ms (default 150)",
     [](SequencerEmulator &box, const Values &values) {
         // setFaults() replaces the whole set, so the faults not named here go back to their
         // defaults.
         box.setFaults({.replyDelayMs = values.delayMs});
     }},
    {"lower-case", "settings answer in lower-case hex",
     [](SequencerEmulator &box, const Values &) { box.setFaults({.lowerCaseHex = true}); }},
    {"split", "pauses --gap ms (default 120) in the middle of each answer",
     [](SequencerEmulator &box, const Values &values) {
         // The pause falls before the second half of the answer: an 11-byte report goes out as 5
         // characters, the gap, then 6.
         box.setFaults({.splitReplyGapMs = values.gapMs});
     }},
    {"extra", "appends --extra TEXT (default \"X\") to each answer",
     [](SequencerEmulator &box, const Values &values) {
         box.setFaults({.extraBytes = values.extra});
     }},
    {"bad-digit", "status report with a bad digit at --position N (2-9, default 5)",
     [](SequencerEmulator &box, const Values &values) {
         QByteArray report = reportLine("M122222200");
         // Position 5 is index 4, which turns M122222200 into M122G22200. The range 2 to 9,
         // checked in main before this runs, keeps the M, the last character and the line feed as
         // they are.
         report[values.position - 1] = 'G';
         box.setStatusReport(report);
     }},
    {"every-other-poll", "answers only every second poll",
     [](SequencerEmulator &box, const Values &) { box.setFaults({.answerEveryOtherPoll = true}); }},
    {"ignore-writes", "takes write commands without storing them",
     [](SequencerEmulator &box, const Values &) { box.setFaults({.ignoreWrites = true}); }},
    {"garbage", "answers every command with random bytes",
     [](SequencerEmulator &box, const Values &) { box.setFaults({.garbage = true}); }},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid for the whole run; null means no such name.
const Scenario *findScenario(const QString &name)
{
    for (const Scenario &scenario : kScenarios)
        if (name == QLatin1String(scenario.name))
            return &scenario;
    return nullptr;
}

// The list is built from kScenarios, so a new row shows up in the help without a change here. The
// width of -18 left-aligns the names; a longer one would not be cut but would push its help text
// out of line.
QString description()
{
    QString text = QStringLiteral(
        "Plays the Zentrova TR Sequencer on a pseudo-terminal until SIGTERM or SIGINT.\n"
        "It takes what a program sends at 2400 baud and reads a character sent while the\n"
        "line was not 2400 8N1 raw as a wrong byte (\"garbled at <speed>\" in the trace).\n\n"
        "Scenarios (--scenario NAME):");
    for (const Scenario &scenario : kScenarios)
        text += QStringLiteral("\n  %1 %2")
                    .arg(QLatin1String(scenario.name), -18)
                    .arg(QLatin1String(scenario.help));
    return text;
}

// Both the timer's period and the finest step time kCycle can express; its shortest entry, 200 ms,
// is four ticks.
constexpr int kStepMs = 50;

} // namespace

int main(int argc, char **argv)
{
    CommandLine commandLine(QStringLiteral("zentrova-sim"), description());
    QCommandLineParser &parser = commandLine.parser();
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Make PATH (for example COM1 in the station folder) a link to the pty."),
        QStringLiteral("PATH"));
    // The default is taken from the first row, so reordering the table changes what runs without
    // --scenario.
    const QCommandLineOption scenarioOption(
        QStringLiteral("scenario"), QStringLiteral("What the box does (see the list above)."),
        QStringLiteral("NAME"), QLatin1String(kScenarios[0].name));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write every byte in and out, with times, to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption noPaceOption(
        QStringLiteral("no-pace"),
        QStringLiteral("Answer at once instead of at 2400 baud (what the program sends is still "
                       "taken at 2400 baud)."));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("The late scenario's delay."),
                                         QStringLiteral("MS"), QStringLiteral("150"));
    const QCommandLineOption gapOption(QStringLiteral("gap"),
                                       QStringLiteral("The split scenario's pause."),
                                       QStringLiteral("MS"), QStringLiteral("120"));
    const QCommandLineOption extraOption(QStringLiteral("extra"),
                                         QStringLiteral("The extra scenario's bytes."),
                                         QStringLiteral("TEXT"), QStringLiteral("X"));
    const QCommandLineOption positionOption(
        QStringLiteral("position"), QStringLiteral("Where the bad-digit scenario's bad digit is."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption firmwareOption(
        QStringLiteral("firmware"),
        QStringLiteral("Firmware version in the settings answer, two characters (formerly "
                       "--version)."),
        QStringLiteral("XX"), QStringLiteral("12"));
    // Has no default, so the value is empty unless the option is given and the box then keeps its
    // own image.
    const QCommandLineOption imageOption(QStringLiteral("image"),
                                         QStringLiteral("Stored settings image at start."),
                                         QStringLiteral("HEX32"));
    parser.addOptions({linkOption, scenarioOption, traceOption, noPaceOption, delayOption,
                       gapOption, extraOption, positionOption, firmwareOption, imageOption});
    if (const std::optional<int> status = commandLine.parse(argc, argv))
        return *status;

    const Scenario *scenario = findScenario(parser.value(scenarioOption));
    if (!scenario)
        return commandLine.usageError(
            QStringLiteral("unknown scenario %1").arg(parser.value(scenarioOption)));
    Values values;
    values.extra = parser.value(extraOption).toLocal8Bit();
    // All three are checked whatever the scenario, so a malformed --gap ends the program even when
    // nothing would use it.
    for (const auto &[option, number] :
         {std::pair{&delayOption, &values.delayMs}, std::pair{&gapOption, &values.gapMs},
          std::pair{&positionOption, &values.position}}) {
        const std::optional<int> value =
            commandLine.integerValue(*option, 0, std::numeric_limits<int>::max());
        if (!value)
            return commandLine.usageError(
                QStringLiteral("--%1 takes a number, not '%2'")
                    .arg(option->names().constFirst(), parser.value(*option)));
        *number = *value;
    }
    if (values.position < 2 || values.position > 9)
        return commandLine.usageError(QStringLiteral("--position must be 2 to 9"));
    // Latin-1 gives one byte a character, so the size checks below count characters as the user
    // typed them.
    const QByteArray firmware = parser.value(firmwareOption).toLatin1();
    const QByteArray image = parser.value(imageOption).toLatin1();
    if (firmware.size() != 2)
        return commandLine.usageError(QStringLiteral("--firmware takes 2 characters"));
    // Asks isSet() and not whether the value is empty, so an explicitly empty --image is refused
    // instead of being passed over.
    if (parser.isSet(imageOption) && image.size() != 32)
        return commandLine.usageError(QStringLiteral("--image takes 32 characters"));
    const QString link = parser.value(linkOption);
    const QString tracePath = parser.value(traceOption);

    // Declared before the application and the timer, so it is destroyed after them and the timer's
    // lambda never outlives the box it uses.
    SequencerEmulator box;
    box.setPaced(!parser.isSet(noPaceOption));
    box.setFirmwareVersion(firmware);
    if (!image.isEmpty())
        box.setStoredImage(image);
    // The first report is in place before the box can be polled; the timer only sets the ones that
    // follow.
    if (scenario->reports)
        box.setStatusReport(reportLine(scenario->reports->front().report));
    scenario->apply(box, values);
    // Opened before start(), so the trace file has the traffic from the first byte.
    if (!tracePath.isEmpty() && !box.setTraceFile(tracePath)) {
        std::fprintf(stderr, "zentrova-sim: cannot write %s\n", tracePath.toLocal8Bit().data());
        return 1;
    }

    QCoreApplication app(argc, argv);
    const EndSignals endSignals;
    // Ending through quit() lets exec() return and main unwind, which runs the box's destructor.
    QObject::connect(&endSignals, &EndSignals::endRequested, &app, &QCoreApplication::quit);

    // Also fails when the link cannot be made, for example because a regular file already has that
    // name.
    if (!box.start(link)) {
        std::fprintf(stderr, "zentrova-sim: %s\n", box.errorString().toLocal8Bit().data());
        return 1;
    }
    std::printf("zentrova-sim: %s on %s%s%s, scenario %s\n", "box",
                box.slavePath().toLocal8Bit().data(), link.isEmpty() ? "" : " linked as ",
                link.toLocal8Bit().data(), scenario->name);
    // Output to a pipe or file is held in a buffer, so without this a script waiting for the line
    // would not see it while the simulator runs.
    std::fflush(stdout);

    const std::vector<Step> *reports = scenario->reports;
    std::size_t step = 0;
    int left = reports ? reports->front().msecs : 0;
    QTimer steps;
    // Captures main's locals by reference, which holds because they live until exec() has
    // returned. It relies on reports not being null, as the timer is started only then.
    QObject::connect(&steps, &QTimer::timeout, &app, [&] {
        left -= kStepMs;
        if (left <= 0) {
            // Wraps after the last entry: with the 11 of kCycle, step 10 leads back to 0, and a
            // full round takes 15.2 seconds.
            step = (step + 1) % reports->size();
            left = (*reports)[step].msecs;
            // Takes the box's mutex, so the box's thread sees either the old report or the new
            // one, never a mix.
            box.setStatusReport(reportLine((*reports)[step].report));
        }
    });
    if (reports)
        steps.start(kStepMs);
    QCoreApplication::exec();
    return 0; // the box's destructor removes the link
}
