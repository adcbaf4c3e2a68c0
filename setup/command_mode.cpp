// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_mode.h"

#include "end_signals.h"
#include "port_borrowing.h"
#include "port_lend.h"
#include "safe_file.h"
#include "serial_line.h"
#include "setting_texts.h"
#include "settings_file.h"
#include "transfer_runner.h"
#include "transfer_script.h"

#include <QEventLoop>
#include <QLocale>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("Vornex");

QString portName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

// What the box sent, printable: an answer that is not one is shown as it came.
QString shown(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes.left(48)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\n')
            text += QStringLiteral("\\n");
        else if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\')
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return u'"' + text + (bytes.size() > 48 ? QStringLiteral("\"...") : QStringLiteral("\""));
}

// Text that reaches a terminal: a settings file's line, the box's bytes or a file's name
// could otherwise carry escape sequences that clear the screen or print a false outcome.
QString printable(const QString &text)
{
    QString shownText;
    shownText.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A byte of a file name that is not UTF-8 (see native_path.h), shown as that byte.
        if (u >= 0xDC80 && u <= 0xDCFF) {
            shownText += QStringLiteral("\\x%1").arg(int(u - 0xDC00), 2, 16, QLatin1Char('0'));
            continue;
        }
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029 ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            shownText += u <= 0xFF ? QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'))
                                   : QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            shownText += c;
    }
    return shownText;
}

bool allHexadecimal(const QByteArray &text)
{
    for (const char c : text)
        if (!HexDigit(QLatin1Char(c)))
            return false;
    return true;
}

QString stepText(const TransferStep &step)
{
    using K = TransferStep::Kind;
    switch (step.kind) {
    case K::Open:
        return QStringLiteral("opening the port");
    case K::Close:
        return QStringLiteral("closing the port");
    case K::Send:
        if (step.text.startsWith('U'))
            return QStringLiteral("sending settings");
        if (step.text.startsWith('S'))
            return QStringLiteral("asking for the settings");
        return QStringLiteral("ending the exchange");
    case K::Wait:
        return QStringLiteral("waiting for the box (%1 s)")
            .arg(QLocale::c().toString(step.waitMs / 1000.0, 'g', 3));
    case K::Receive:
        return QStringLiteral("taking the answer");
    case K::Purge:
    case K::Advance:
        break;
    }
    return {};
}

// Why a read failed, from what its Receive took.
QString readFailure(const QByteArray &answer)
{
    if (answer.isEmpty())
        return QStringLiteral("no answer from the box");
    if (!AnswerIsValid(answer))
        return QStringLiteral("wrong answer from the box: %1").arg(shown(answer));
    if (!allHexadecimal(answer.mid(kAnswerImageAt, kImageLength)))
        return QStringLiteral("wrong answer from the box: %1 holds a field that is not "
                              "hexadecimal")
            .arg(shown(answer));
    return QStringLiteral("wrong answer from the box: %1 holds a delay or timeout the window "
                          "cannot show")
        .arg(shown(answer));
}

} // namespace

CommandMode::CommandMode(QTextStream &out, QTextStream &err, bool terminal, SerialLine &line,
                         double waitScale)
    : m_out(out)
    , m_err(err)
    , m_terminal(terminal)
    , m_serial(line)
    , m_waitScale(waitScale)
{
}

int CommandMode::run(CommandAction action, const QString &file, int port)
{
    // Progress and outcome are for whoever watches; a pipe that closed early (`| head -1`)
    // must not end the transfer half way, with the box's exchange open and the line raw.
    ::signal(SIGPIPE, SIG_IGN);
    switch (action) {
    case CommandAction::Read:
        return read(file, port);
    case CommandAction::Write:
        return write(file, port);
    case CommandAction::Compare:
        return compare(file, port);
    }
    return kExitBadInput;
}

void CommandMode::step(int port, const TransferStep &step)
{
    const QString text = stepText(step);
    if (text.isEmpty())
        return;
    if (!m_terminal) {
        m_err << kProgram << ": " << portName(port) << ": " << text << '\n';
        m_err.flush();
        return;
    }
    // One line for what is happening now: the steps up to and including the next wait.
    if (m_lineAfterWait)
        m_line.clear();
    m_lineAfterWait = step.kind == TransferStep::Kind::Wait;
    m_line += text + QStringLiteral("\u2026 ");
    QString shownLine = portName(port) + QStringLiteral(": ") + m_line.trimmed();
    // A line longer than the terminal wraps, and the carriage return then rewrites only its
    // last part: keep it within the width, its newest end showing.
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 &&
        shownLine.size() >= size.ws_col)
        shownLine = QStringLiteral("\u2026") + shownLine.right(size.ws_col - 2);
    m_err << "\r\x1b[K" << shownLine;
    m_err.flush();
}

void CommandMode::outcome(const QString &text)
{
    if (m_terminal && !m_line.isEmpty())
        m_err << "\r\x1b[K";
    m_err << kProgram << ": " << printable(text) << '\n';
    m_err.flush();
    m_line.clear();
    m_lineAfterWait = false;
}

namespace {

QString interruptedText(int port, bool settingsSent)
{
    return settingsSent ? QStringLiteral("COM%1: interrupted; the write did not end: the box may "
                                         "already hold the new settings (--compare tells)")
                              .arg(port)
                        : QStringLiteral("COM%1: interrupted; the transfer did not end; the box's "
                                         "settings are as they were")
                              .arg(port);
}

} // namespace

std::optional<QByteArray> CommandMode::transfer(const TransferScript &script, int port)
{
    using K = TransferStep::Kind;
    const auto watch = [&](const TransferStep &s) { step(port, s); };
    // The port is opened once, here, so a port that cannot be opened is told before anything
    // is sent; the script's own Open would open it a second time (a second DTR pulse).
    TransferScript rest = script;
    const bool opens = !rest.isEmpty() && rest.constFirst().kind == K::Open;
    SerialLine &line = m_serial;
    line.setPort(port);
    // Gives the port back, to a monitor that lent it, only once the transfer has closed it.
    PortBorrower borrower;
    if (!OpenBorrowingAndWait(line, borrower)) {
        outcome(line.OpenFailureText());
        return std::nullopt;
    }
    if (opens)
        watch(rest.takeFirst());

    // Ctrl+C, Ctrl+\ (SIGQUIT), a closed terminal or a kill ends a transfer through the
    // box's own end of an exchange and the port's own Close, so the box is not left half
    // way, the line gets its settings back and the port is free for the next program.
    const EndSignals interrupts;
    TransferRunner runner(m_waitScale);
    runner.setStepWatcher(watch);
    QEventLoop loop;
    QByteArray answer;
    QObject::connect(&interrupts, &EndSignals::endRequested, &loop, [&] {
        if (!runner.running())
            return;
        const bool first = runner.ending() != TransferRunner::Ending::Interrupted;
        runner.interrupt();
        if (first && runner.settling())
            outcome(QStringLiteral("%1: interrupted; the box is given the rest of its time to "
                                   "take the new settings (interrupt again to stop at once)")
                        .arg(portName(port)));
    });
    runner.start(rest, line, nullptr, [&](const QByteArray &taken) {
        answer = taken;
        loop.quit();
    });
    if (runner.running())
        loop.exec();
    switch (runner.ending()) {
    case TransferRunner::Ending::Completed:
        return answer;
    case TransferRunner::Ending::Interrupted:
        outcome(interruptedText(port, runner.writeCommandSent()));
        return std::nullopt;
    case TransferRunner::Ending::LineFailed:
        outcome(QStringLiteral("%1: the line failed: %2; the transfer did not end%3")
                    .arg(portName(port), runner.lineFailure(),
                         runner.writeCommandSent()
                             ? QStringLiteral(": the box may already hold the new settings")
                             : QString()));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<DecodedAnswer> CommandMode::readBox(int port, QByteArray &answer)
{
    const std::optional<QByteArray> taken = transfer(ReadScript(), port);
    if (!taken)
        return std::nullopt;
    answer = *taken;
    // The window reads a field that is not hexadecimal as all clear, after its message; a
    // copy or a comparison made that way would say what the box never said.
    std::optional<DecodedAnswer> decoded;
    if (allHexadecimal(answer.mid(kAnswerImageAt, kImageLength)))
        decoded = DecodeSettingsAnswer(answer);
    if (!decoded)
        outcome(QStringLiteral("%1: read failed: %2").arg(portName(port), readFailure(answer)));
    return decoded;
}

int CommandMode::read(const QString &file, int port)
{
    // Known before the box is asked: the answer would be lost after seven seconds.
    if (const FileFault fault = ReplaceableReason(file)) {
        outcome(QStringLiteral("%1: %2").arg(file, fault.brief()));
        return kExitBadInput;
    }
    QByteArray answer;
    const std::optional<DecodedAnswer> decoded = readBox(port, answer);
    if (!decoded)
        return kExitFailure;
    // The read takes no timeout delay while the timeout tone is off; the file keeps the
    // box's own, when it is one the list holds, so the copy restores the box as it was.
    SequencerSettings settings = decoded->settings;
    if (!settings.TimeoutDelay) {
        const std::optional<int> held =
            FieldNumber(ImageField(answer.mid(kAnswerImageAt, kImageLength), kTimeoutField));
        if (held && *held <= kLastTimeoutIndex)
            settings.TimeoutDelay = held;
    }
    if (const QString error = WriteSettingsFile(file, settings); !error.isEmpty()) {
        outcome(error);
        return kExitFailure;
    }
    outcome(QStringLiteral("%1: read the settings (firmware version %2) into %3")
                .arg(portName(port), decoded->FirmwareVersion, file));
    return kExitSuccess;
}

int CommandMode::write(const QString &file, int port)
{
    const SettingsFileResult checked = ReadSettingsFile(file);
    if (!checked.settings) {
        outcome(checked.message(file) + QStringLiteral("; nothing was sent"));
        return kExitBadInput;
    }
    const QByteArray image = EncodeSettingsImage(*checked.settings);
    const std::optional<QByteArray> answer = transfer(WriteScript(BuildWriteCommand(image)), port);
    if (!answer)
        return kExitFailure;
    if (AnswerCarriesImage(*answer, image)) {
        outcome(QStringLiteral("%1: wrote %2; the box holds its settings (firmware version %3)")
                    .arg(portName(port), file, FirmwareVersion(*answer)));
        return kExitSuccess;
    }
    QString reason;
    if (answer->isEmpty())
        reason = QStringLiteral("no answer from the box to the read-back");
    else if (!AnswerIsValid(*answer))
        reason = QStringLiteral("wrong answer from the box: %1").arg(shown(*answer));
    else
        reason = QStringLiteral("read-back mismatch: the box holds %1, not %2")
                     .arg(QString::fromLatin1(answer->mid(kAnswerImageAt, kImageLength)),
                          QString::fromLatin1(image));
    outcome(QStringLiteral("%1: write failed: %2").arg(portName(port), reason));
    return kExitFailure;
}

int CommandMode::compare(const QString &file, int port)
{
    const SettingsFileResult checked = ReadSettingsFile(file);
    if (!checked.settings) {
        outcome(checked.message(file));
        return kExitTrouble;
    }
    QByteArray answer;
    const std::optional<DecodedAnswer> decoded = readBox(port, answer);
    // As diff does: a compare that could not be made is trouble, not a difference.
    if (!decoded)
        return kExitTrouble;
    const QList<SettingDifference> differences =
        CompareSettings(decoded->settings, *checked.settings);
    for (const SettingDifference &d : differences)
        m_out << d.name << ": the box has " << d.held << ", the file has " << d.other << '\n';
    m_out.flush();
    if (differences.isEmpty()) {
        outcome(QStringLiteral("%1: the box holds the settings of %2").arg(portName(port), file));
        return kExitSuccess;
    }
    const QString count = differences.size() == 1
                              ? QStringLiteral("1 setting")
                              : QStringLiteral("%1 settings").arg(differences.size());
    outcome(QStringLiteral("%1: the box differs from %2 in %3").arg(portName(port), file, count));
    return kExitDiffers;
}
