// zentrova-sim: the sequencer box on a pseudo-terminal, for the demo and for trying the
// programs by hand. It links the pty as a COMn entry, plays one scenario until SIGTERM or
// SIGINT, and removes its link on the way out.

#include "emulator.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Step
{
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

struct Scenario
{
    const char *name;
    const char *help;
};

const Scenario kScenarios[] = {
    {"armed-rx", "armed, receiving, every output open (the default)"},
    {"disarmed-rx", "disarmed, receiving, every output open"},
    {"armed-tx", "armed, transmitting, every output closed"},
    {"disarmed-tx", "disarmed, transmitting, every output closed"},
    {"outputs-off", "armed, receiving, OUT-5 and OUT-6 turned off"},
    {"fault", "armed, transmitting, OUT-3 in feedback fault"},
    {"cycle", "disarmed, armed RX, armed TX with long tones and a fault, repeating"},
    {"silent", "takes every command, answers nothing"},
    {"late", "answers after --delay ms (default 150)"},
    {"lower-case", "settings answer in lower-case hex"},
    {"split", "pauses --gap ms (default 120) in the middle of each answer"},
    {"extra", "appends --extra TEXT (default \"X\") to each answer"},
    {"bad-digit", "status report with a bad digit at --position N (2-9, default 5)"},
    {"every-other-poll", "answers only every second poll"},
    {"ignore-writes", "takes write commands without storing them"},
    {"garbage", "answers every command with random bytes"},
};

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: zentrova-sim [--link PATH] [--scenario NAME] [--trace FILE] [--no-pace]\n"
                 "                    [--delay MS] [--gap MS] [--extra TEXT] [--position N]\n"
                 "                    [--version XX] [--image HEX32]\n"
                 "Plays the sequencer box on a pseudo-terminal until SIGTERM or SIGINT.\n"
                 "  --link PATH      make PATH (for example station/COM1) a link to the pty\n"
                 "  --scenario NAME  what the box does, one of:\n");
    for (const Scenario &s : kScenarios)
        std::fprintf(to, "      %-18s %s\n", s.name, s.help);
    std::fprintf(to, "  --trace FILE     write every byte in and out, with times, to FILE\n"
                     "  --no-pace        answer at once instead of at 2400 baud (what the program\n"
                     "                   sends is still taken at 2400 baud)\n"
                     "  --version XX     firmware version in the settings answer (default 12)\n"
                     "  --image HEX32    stored settings image at start\n");
}

QByteArray reportLine(const char *ten)
{
    return QByteArray(ten) + '\n';
}

void sleepMs(int ms)
{
    timespec pause{ms / 1000, long(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QString link;
    QString tracePath;
    std::string scenario = "armed-rx";
    bool paced = true;
    int delayMs = 150;
    int gapMs = 120;
    int position = 5;
    QByteArray extra = "X";
    QByteArray version = "12";
    QByteArray image;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zentrova-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--link") {
            link = QString::fromLocal8Bit(value());
        } else if (arg == "--scenario") {
            scenario = value();
        } else if (arg == "--trace") {
            tracePath = QString::fromLocal8Bit(value());
        } else if (arg == "--no-pace") {
            paced = false;
        } else if (arg == "--delay") {
            delayMs = std::atoi(value());
        } else if (arg == "--gap") {
            gapMs = std::atoi(value());
        } else if (arg == "--extra") {
            extra = value();
        } else if (arg == "--position") {
            position = std::atoi(value());
        } else if (arg == "--version") {
            version = value();
        } else if (arg == "--image") {
            image = value();
        } else {
            std::fprintf(stderr, "zentrova-sim: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    bool known = false;
    for (const Scenario &s : kScenarios)
        known = known || scenario == s.name;
    if (!known) {
        std::fprintf(stderr, "zentrova-sim: unknown scenario %s (see --help)\n", scenario.c_str());
        return 2;
    }
    if (scenario == "bad-digit" && (position < 2 || position > 9)) {
        std::fprintf(stderr, "zentrova-sim: --position must be 2 to 9\n");
        return 2;
    }
    if (version.size() != 2 || (!image.isEmpty() && image.size() != 32)) {
        std::fprintf(stderr, "zentrova-sim: --version takes 2 characters, --image 32\n");
        return 2;
    }

    SequencerEmulator box;
    box.setPaced(paced);
    box.setFirmwareVersion(version);
    if (!image.isEmpty())
        box.setStoredImage(image);
    if (!tracePath.isEmpty() && !box.setTraceFile(tracePath)) {
        std::fprintf(stderr, "zentrova-sim: cannot write %s\n", tracePath.toLocal8Bit().data());
        return 1;
    }

    if (scenario == "disarmed-rx")
        box.setStatusReport(reportLine("M022222200"));
    else if (scenario == "armed-tx")
        box.setStatusReport(reportLine("M344444400"));
    else if (scenario == "disarmed-tx")
        box.setStatusReport(reportLine("M244444400"));
    else if (scenario == "outputs-off")
        box.setStatusReport(reportLine("M122221100"));
    else if (scenario == "fault")
        box.setStatusReport(reportLine("M344844400"));
    else if (scenario == "silent")
        box.setSilent(true);
    else if (scenario == "late")
        box.setReplyDelayMs(delayMs);
    else if (scenario == "lower-case")
        box.setLowerCaseHex(true);
    else if (scenario == "split")
        box.setSplitReplyGapMs(gapMs);
    else if (scenario == "extra")
        box.setExtraBytes(extra);
    else if (scenario == "every-other-poll")
        box.setAnswerEveryOtherPoll(true);
    else if (scenario == "ignore-writes")
        box.setIgnoreWrites(true);
    else if (scenario == "garbage")
        box.setGarbage(true);
    else if (scenario == "bad-digit") {
        QByteArray report = reportLine("M122222200");
        report[position - 1] = 'G';
        box.setStatusReport(report);
    } else if (scenario == "cycle") {
        box.setStatusReport(reportLine(kCycle.front().report));
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    if (!box.start(link)) {
        std::fprintf(stderr, "zentrova-sim: %s\n", box.errorString().toLocal8Bit().data());
        return 1;
    }
    std::printf("zentrova-sim: %s on %s%s%s, scenario %s\n", "box",
                box.slavePath().toLocal8Bit().data(), link.isEmpty() ? "" : " linked as ",
                link.toLocal8Bit().data(), scenario.c_str());
    std::fflush(stdout);

    std::size_t step = 0;
    int left = kCycle.front().msecs;
    while (!g_stop) {
        sleepMs(50);
        if (scenario != "cycle")
            continue;
        left -= 50;
        if (left <= 0) {
            step = (step + 1) % kCycle.size();
            left = kCycle[step].msecs;
            box.setStatusReport(reportLine(kCycle[step].report));
        }
    }
    return 0; // the box's destructor removes the link
}
