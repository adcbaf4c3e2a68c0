// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound_device.h"

#include <QStringList>

#include <algorithm>

namespace {

// ALSA reads an argument's value as one of its configuration strings: a plain word as it
// is, and in double quotes any character but a quote or a backslash stands for itself. A
// plain word is left plain, so a name written by hand reads the same as one made here.
QString quoted(const QString &value)
{
    // An empty value is tested for separately because all_of is true on an empty range. It
    // therefore comes out as a pair of quotes and not as nothing after the equals sign.
    const bool plain = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ||
               c == QLatin1Char('.');
    });
    if (plain)
        return value;
    QString text = value;
    // Backslashes are doubled before the quotes are escaped. In the other order, the backslash
    // added for a quote would itself be doubled. A value a"b becomes "a\"b" with its outer quotes.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Undoes quoted(). Text not enclosed in a pair of quotes comes back unchanged, and so does a lone
// quote character, which would otherwise count as both its own start and end.
QString unquoted(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) ||
        !value.endsWith(QLatin1Char('"')))
        return value;
    QString text;
    const QString inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // A backslash is dropped and the character after it is taken literally. One at the very
        // end has nothing to escape, so it is kept.
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        text += inner.at(i);
    }
    return text;
}

// The arguments after the colon, split at commas outside quotes.
QStringList arguments(const QString &text)
{
    QStringList parts;
    QString part;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An escaped pair is copied whole, so an escaped quote does not end the quoted stretch.
        // The escapes and quotes stay in the part, because unquoted() removes them later.
        if (inQuotes && c == QLatin1Char('\\') && i + 1 < text.size()) {
            part += c;
            part += text.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        if (c == QLatin1Char(',') && !inQuotes) {
            parts << part;
            part.clear();
            continue;
        }
        part += c;
    }
    // The last part has no comma after it. Empty text thus gives one empty part, not an empty
    // list.
    parts << part;
    return parts;
}

// The value of the argument named `key`, or else the positional one at `position`.
QString argument(const QStringList &args, const QString &key, int position)
{
    for (const QString &arg : args) {
        if (arg.startsWith(key + QLatin1Char('=')))
            return unquoted(arg.mid(key.size() + 1));
    }
    // An argument with an equals sign is not taken by position: for "hw:DEV=3" the card comes out
    // empty, not as "DEV=3".
    if (position < args.size() && !args.at(position).contains(QLatin1Char('=')))
        return unquoted(args.at(position));
    return QString();
}

} // namespace

QString ServerOutputDevice(const QString &outputName)
{
    return QStringLiteral("pulse:DEVICE=") + quoted(outputName);
}

QString CardDevice(const QString &cardId, int device)
{
    return QStringLiteral("plughw:CARD=%1,DEV=%2").arg(quoted(cardId)).arg(device);
}

// The reverse of ServerOutputDevice() and CardDevice(), which also takes positional forms:
// "hw:1,0" gives Card with the name "1", and plughw:CARD="A, B",DEV=1 gives Card with the name "A,
// B".
SoundDeviceTarget ParseSoundDevice(const QString &device)
{
    const QString text = device.trimmed();
    if (text.isEmpty() || text == QLatin1String("default"))
        return {};
    // Only the first colon separates the plugin from its arguments, so later ones stay part of a
    // name.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString plugin = colon < 0 ? text : text.left(colon);
    const QStringList args = colon < 0 ? QStringList() : arguments(text.mid(colon + 1));
    if (plugin == QLatin1String("pulse")) {
        // "pulse" alone is the server's default output: whatever the server picks.
        const QString name = argument(args, QStringLiteral("DEVICE"), 0);
        if (name.isEmpty())
            return {SoundDeviceTarget::Kind::Other, QString()};
        return {SoundDeviceTarget::Kind::ServerOutput, name};
    }
    if (plugin == QLatin1String("hw") || plugin == QLatin1String("plughw")) {
        const QString card = argument(args, QStringLiteral("CARD"), 0);
        // Without a card name there is nothing to look for, so the choice falls through to Other.
        if (!card.isEmpty())
            return {SoundDeviceTarget::Kind::Card, card};
    }
    return {SoundDeviceTarget::Kind::Other, QString()};
}

QList<SoundDeviceEntry> SoundDeviceEntries(const QList<SoundOutput> &outputs,
                                           const QList<SoundCardDevice> &cards,
                                           const QString &current)
{
    QList<SoundDeviceEntry> entries{{kDefaultSoundDeviceText, QString()}};
    for (const SoundOutput &output : outputs) {
        const QString text = output.description.isEmpty() ? output.name : output.description;
        entries.append({text + QStringLiteral(" (sound server)"), ServerOutputDevice(output.name)});
    }
    for (const SoundCardDevice &card : cards) {
        QString text = card.cardName.isEmpty() ? card.cardId : card.cardName;
        // For "USB Audio CODEC" with device name "USB Audio", device 1 reads "USB Audio CODEC: USB
        // Audio #1 (sound card)"; device 0 has no number.
        if (!card.deviceName.isEmpty() && card.deviceName != text)
            text += QStringLiteral(": ") + card.deviceName;
        if (card.device != 0)
            text += QStringLiteral(" #%1").arg(card.device);
        entries.append(
            {text + QStringLiteral(" (sound card)"), CardDevice(card.cardId, card.device)});
    }
    const QString chosen = current.trimmed();
    if (ParseSoundDevice(chosen).kind == SoundDeviceTarget::Kind::Default)
        return entries;
    // Names are compared as text, not by what they parse to, so "hw:CODEC" does not match
    // "plughw:CARD=CODEC,DEV=0".
    for (const SoundDeviceEntry &entry : entries) {
        if (entry.device == chosen)
            return entries;
    }
    QString shown = chosen;
    // Only the shown text is shortened to the parsed name. The entry's device keeps the full
    // choice, so SoundDeviceIndex() finds it.
    const SoundDeviceTarget target = ParseSoundDevice(chosen);
    if (target.kind == SoundDeviceTarget::Kind::ServerOutput ||
        target.kind == SoundDeviceTarget::Kind::Card)
        shown = target.name;
    // Said first: a long name is cut at the list's right edge.
    entries.append({QStringLiteral("Not found: ") + shown, chosen});
    return entries;
}

int SoundDeviceIndex(const QList<SoundDeviceEntry> &entries, const QString &current)
{
    const QString chosen = current.trimmed();
    // The default's entry holds an empty device, so a choice of "default" would never match it by
    // text.
    const bool isDefault = ParseSoundDevice(chosen).kind == SoundDeviceTarget::Kind::Default;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (isDefault ? entries.at(i).device.isEmpty() : entries.at(i).device == chosen)
            return int(i);
    }
    return -1;
}

QString SoundDeviceGoneMessage(const QString &program, const QString &device, const QString &reason)
{
    // One arg() call fills all three places in a single pass, so a "%1" inside a device name is
    // left as it is.
    return QStringLiteral("%1: the sound device %2 is not there (%3); the sounds stay silent "
                          "until it is back or another is chosen")
        .arg(program, device, reason);
}
