// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_mode.h"

#include "end_signals.h"
#include "safe_file.h"
#include "serial_line.h"
#include "setting_texts.h"
#include "settings_file.h"
#include "transfer_runner.h"
#include "transfer_script.h"

#include <QEventLoop>
#include <QLocale>
#include <QTextStream>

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

// The decoder's message for a field that is not hexadecimal, said once: the box's answer
// is then read as the window reads it, with that field's bits clear.
class OnceMessage final : public HexMessage
{
public:
    explicit OnceMessage(QTextStream &err)
        : m_err(err)
    {
    }
    void notHexadecimal(const QString &text) override
    {
        if (m_said)
            return;
        m_said = true;
        m_err << kProgram << ": " << text << " (in the box's answer; read as all clear)\n";
        m_err.flush();
    }

private:
    QTextStream &m_err;
    bool m_said = false;
};

// Why a read failed, from what its Receive took.
QString readFailure(const QByteArray &answer)
{
    if (answer.isEmpty())
        return QStringLiteral("no answer from the box");
    if (!AnswerIsValid(answer))
        return QStringLiteral("wrong answer from the box: %1").arg(shown(answer));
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
    if (m_terminal)
        m_err << "\r\x1b[K";
    m_err << kProgram << ": " << text << '\n';
    m_err.flush();
    m_line.clear();
    m_lineAfterWait = false;
}

namespace {

// Runs `script` on COM<port> to its end. Without an answer when the port cannot be opened,
// before anything is sent (`error`: the port's own text), or when a signal ends the run.
// Ctrl+C, a closed terminal or a kill ends a transfer through its own Close, so the line
// gets its settings back and the port is free for the next program at once.
std::optional<QByteArray> runScript(const TransferScript &script, SerialLine &line, int port,
                                    double waitScale,
                                    const std::function<void(const TransferStep &)> &watch,
                                    QString &error)
{
    line.setPort(port);
    if (!line.Open()) {
        error = line.OpenFailureText();
        return std::nullopt;
    }
    const EndSignals interrupts;
    TransferRunner runner(waitScale);
    runner.setStepWatcher(watch);
    QEventLoop loop;
    QByteArray answer;
    bool interrupted = false;
    QObject::connect(&interrupts, &EndSignals::endRequested, &loop, [&] {
        interrupted = true;
        loop.quit();
    });
    runner.start(script, line, nullptr, [&](const QByteArray &taken) {
        answer = taken;
        loop.quit();
    });
    if (runner.running())
        loop.exec();
    if (interrupted) {
        line.Close();
        error = QStringLiteral("COM%1: interrupted; the transfer did not end").arg(port);
        return std::nullopt;
    }
    return answer;
}

} // namespace

std::optional<QByteArray> CommandMode::transfer(const TransferScript &script, int port)
{
    QString portError;
    const std::optional<QByteArray> answer = runScript(
        script, m_serial, port, m_waitScale, [&](const TransferStep &s) { step(port, s); },
        portError);
    if (!answer)
        outcome(portError);
    return answer;
}

std::optional<DecodedAnswer> CommandMode::readBox(int port, QByteArray &answer)
{
    const std::optional<QByteArray> taken = transfer(ReadScript(), port);
    if (!taken)
        return std::nullopt;
    answer = *taken;
    OnceMessage message(m_err);
    std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &message);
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
        return kExitBadInput;
    }
    QByteArray answer;
    const std::optional<DecodedAnswer> decoded = readBox(port, answer);
    if (!decoded)
        return kExitFailure;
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
    return kExitFailure;
}
