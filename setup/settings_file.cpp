// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_file.h"

#include "safe_file.h"
#include "setting_texts.h"

#include <QList>
#include <QStringDecoder>

#include <cctype>

namespace {

const QString kFormatName = QStringLiteral("Zentrova TR Sequencer settings, version ");
const QString kImageName = QStringLiteral("Image");
const QString kChecksumName = QStringLiteral("Checksum");

// The sixteen image fields by what they hold, for the messages.
const char *const kFieldNames[kImageFieldCount] = {"receive states",
                                                   "TX delay OUT-1 to OUT-2",
                                                   "TX delay OUT-2 to OUT-3",
                                                   "TX delay OUT-3 to OUT-4",
                                                   "TX delay OUT-4 to OUT-5",
                                                   "TX delay OUT-5 to OUT-6",
                                                   "RX delay OUT-6 to OUT-5",
                                                   "RX delay OUT-5 to OUT-4",
                                                   "RX delay OUT-4 to OUT-3",
                                                   "RX delay OUT-3 to OUT-2",
                                                   "RX delay OUT-2 to OUT-1",
                                                   "outputs in use",
                                                   "PTT logic",
                                                   "feedback",
                                                   "tones",
                                                   "timeout delay"};
constexpr int kLastRxDelayField = kFirstRxDelayField + kDelayCount - 1;

// A file's image has been checked for hexadecimal digits before it is decoded, so the
// decoder has nothing to report.
class NoMessage final : public HexMessage
{
public:
    void notHexadecimal(const QString &) override {}
};

bool isHexDigits(const QByteArray &text)
{
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Names and values compare as a person reads them: case and runs of blanks do not count.
QString folded(const QString &text)
{
    return text.simplified().toCaseFolded();
}

SettingsFileResult failure(int line, const QString &error)
{
    SettingsFileResult result;
    result.line = line;
    result.error = error;
    return result;
}

struct NamedLine
{
    int number;
    QString name;
    QString value;
    QString text;
};

// The settings of a file without an image: every readable line once, each with one of its
// values. They are taken as the window would show them after a load, so an output after
// an OFF one is OFF, and a line that then says otherwise is caught by the caller.
SettingsFileResult settingsFromLines(const QList<NamedLine> &lines)
{
    SequencerSettings settings;
    for (const NamedLine &line : lines) {
        QStringList values;
        if (!ApplySettingLine(settings, line.name, line.value, &values))
            return failure(line.number,
                           QStringLiteral("\"%1\" is not a value of %2 (it takes %3)")
                               .arg(line.value, line.text.section(u'=', 0, 0).trimmed(),
                                    values.join(QStringLiteral(", "))));
    }
    for (const QString &name : SettingLineNames()) {
        bool given = false;
        for (const NamedLine &line : lines)
            given = given || line.name == folded(name);
        if (!given)
            return failure(0, QStringLiteral("the file has no Image line, and no line for %1; "
                                             "without an image every setting needs its line")
                                  .arg(name));
    }
    bool off = false;
    for (OutputState &state : settings.OutputState) {
        off = off || state == OutputState::Off;
        if (off)
            state = OutputState::Off;
    }
    QString why;
    const std::optional<SequencerSettings> shown =
        SettingsFromFileImage(EncodeSettingsImage(settings), &why);
    if (!shown)
        return failure(0, why);
    SettingsFileResult result;
    result.settings = shown;
    return result;
}

} // namespace

QString SettingsFileResult::message(const QString &fileName) const
{
    if (line > 0)
        return QStringLiteral("%1, line %2: %3").arg(fileName).arg(line).arg(error);
    return QStringLiteral("%1: %2").arg(fileName, error);
}

std::optional<SequencerSettings> SettingsFromFileImage(const QByteArray &imageText, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<SequencerSettings> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (imageText.size() != kImageLength || !isHexDigits(imageText))
        return refuse(QStringLiteral("the image must be 32 hexadecimal digits"));
    const QByteArray image = imageText.toUpper();

    for (int field = 0; field < kImageFieldCount; ++field) {
        const bool isList =
            (field >= kFirstTxDelayField && field <= kLastRxDelayField) || field == kTimeoutField;
        const int last = field == kTimeoutField ? kLastTimeoutIndex : kLastDelayIndex;
        if (isList && FieldNumber(ImageField(image, field)).value_or(0) > last)
            return refuse(QStringLiteral("the image's %1 field is %2, which is no item of its "
                                         "list (the last, \"%3\", is %4)")
                              .arg(QLatin1String(kFieldNames[field]), ImageField(image, field),
                                   field == kTimeoutField ? TimeoutItemTexts().constLast()
                                                          : DelayItemTexts().constLast())
                              .arg(QString::number(last, 16).toUpper()));
    }

    // The rules of the box's answer: the image stands at positions 4 to 35, a line feed at 37.
    const QByteArray answer = QByteArrayLiteral("F00") + image + QByteArrayLiteral("\r\n");
    NoMessage quiet;
    std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &quiet);
    if (!decoded)
        return refuse(QStringLiteral("the image holds settings the window cannot show"));
    SequencerSettings settings = decoded->settings;
    settings.TimeoutDelay = FieldNumber(ImageField(image, kTimeoutField));

    // What the window would write for these settings must be this image: anything else is
    // a setting the window cannot show, and writing the file would send it to the box.
    const QByteArray own = EncodeSettingsImage(settings);
    for (int field = 0; field < kImageFieldCount; ++field) {
        if (ImageField(own, field) != ImageField(image, field))
            return refuse(QStringLiteral("the image's %1 field is %2, which the window cannot "
                                         "show (it would show and write it as %3)")
                              .arg(QLatin1String(kFieldNames[field]), ImageField(image, field),
                                   ImageField(own, field)));
    }
    return settings;
}

QByteArray FormatSettingsFile(const SequencerSettings &settings)
{
    const QByteArray image = EncodeSettingsImage(settings);
    // The readable lines say what the image says, also for a record the window would read
    // back otherwise (an index no list holds, no TimeoutDelay).
    const SequencerSettings shown = SettingsFromFileImage(image).value_or(settings);

    QString text = kFormatName + QString::number(kSettingsFileVersion) + u'\n';
    text += QStringLiteral("# Written by Vornex. The image and its checksum are the settings; "
                           "the lines after\n"
                           "# them say the same in the setup window's words.\n");
    text += kImageName + QStringLiteral(" = ") + QString::fromLatin1(image) + u'\n';
    text += kChecksumName + QStringLiteral(" = ") +
            QString::fromLatin1(WriteCommandChecksum(image)) + u'\n';
    for (const SettingLine &line : DescribeSettings(shown))
        text += line.name + QStringLiteral(" = ") + line.value + u'\n';
    return text.toUtf8();
}

SettingsFileResult ParseSettingsFile(const QByteArray &bytes)
{
    QList<QByteArray> rawLines = bytes.split('\n');
    // A final line end leaves an empty piece that is no line.
    if (!rawLines.isEmpty() && rawLines.constLast().isEmpty())
        rawLines.removeLast();
    if (rawLines.isEmpty())
        return failure(0, QStringLiteral("the file is empty; it is not a settings file"));

    QStringList lines;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        QByteArray raw = rawLines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = utf8.decode(raw);
        if (utf8.hasError())
            return failure(static_cast<int>(i + 1), QStringLiteral("this line is not UTF-8 text"));
        lines.append(line);
    }

    const QString first = lines.at(0).trimmed();
    if (!first.startsWith(kFormatName, Qt::CaseInsensitive))
        return failure(1, QStringLiteral("this is not a settings file: its first line must be "
                                         "\"%1%2\"")
                              .arg(kFormatName)
                              .arg(kSettingsFileVersion));
    const QString version = first.mid(kFormatName.size());
    if (version != QString::number(kSettingsFileVersion))
        return failure(1, QStringLiteral("format version \"%1\" is not known; this Vornex "
                                         "reads version %2")
                              .arg(version)
                              .arg(kSettingsFileVersion));

    int imageLine = 0;
    int checksumLine = 0;
    QByteArray image;
    QString checksum;
    QList<NamedLine> readable;
    QStringList known;
    for (const QString &name : SettingLineNames())
        known.append(folded(name));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString name = folded(line.left(equals));
        const QString value = line.mid(equals + 1).trimmed();
        if (equals < 0 ||
            (name != folded(kImageName) && name != folded(kChecksumName) && !known.contains(name)))
            return failure(number, QStringLiteral("\"%1\" is not a line of a settings file")
                                       .arg(lines.at(i).trimmed()));
        if (name == folded(kImageName) || name == folded(kChecksumName)) {
            int &at = name == folded(kImageName) ? imageLine : checksumLine;
            if (at != 0)
                return failure(number,
                               QStringLiteral("a second %1 line (the first is line %2)")
                                   .arg(name == folded(kImageName) ? kImageName : kChecksumName)
                                   .arg(at));
            at = number;
            if (name == folded(kImageName))
                image = value.toLatin1();
            else
                checksum = value;
            continue;
        }
        readable.append({number, name, value, line});
    }

    // A second line for one setting leaves a person unsure which one counts.
    for (qsizetype i = 0; i < readable.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (readable.at(j).name == readable.at(i).name)
                return failure(readable.at(i).number,
                               QStringLiteral("a second line for %1 (the first is line %2)")
                                   .arg(readable.at(i).text.section(u'=', 0, 0).trimmed())
                                   .arg(readable.at(j).number));

    std::optional<SequencerSettings> settings;
    if (imageLine == 0 && checksumLine == 0) {
        // Written by hand: the readable lines are the settings, every one of them given.
        SettingsFileResult fromLines = settingsFromLines(readable);
        if (!fromLines.settings)
            return fromLines;
        settings = fromLines.settings;
    } else {
        if (imageLine == 0)
            return failure(0, QStringLiteral("the file has a Checksum line but no Image line"));
        if (image.size() != kImageLength || !isHexDigits(image))
            return failure(imageLine, QStringLiteral("the image must be 32 hexadecimal digits"));
        if (checksumLine == 0)
            return failure(0, QStringLiteral("the file has no Checksum line"));
        // The checksum is taken first: a mistyped digit in the image shows as the image
        // disagreeing with its checksum, whatever the digit makes of the settings. It is the
        // write command's, which carries the image in upper case.
        const QString expected = QString::fromLatin1(WriteCommandChecksum(image.toUpper()));
        if (checksum.compare(expected, Qt::CaseInsensitive) != 0)
            return failure(checksumLine, QStringLiteral("the checksum %1 does not match the image "
                                                        "(its checksum is %2)")
                                             .arg(checksum, expected));
        QString why;
        settings = SettingsFromFileImage(image, &why);
        if (!settings)
            return failure(imageLine, why);
    }

    const QList<SettingLine> described = DescribeSettings(*settings);
    for (const NamedLine &line : readable) {
        for (const SettingLine &truth : described) {
            if (folded(truth.name) != line.name || folded(truth.value) == folded(line.value))
                continue;
            if (imageLine == 0)
                return failure(line.number,
                               QStringLiteral("\"%1\" cannot be: with the file's other lines "
                                              "the window shows %2 = %3")
                                   .arg(line.text, truth.name, truth.value));
            return failure(line.number, QStringLiteral("\"%1\" contradicts the image, which "
                                                       "holds %2 = %3")
                                            .arg(line.text, truth.name, truth.value));
        }
    }

    SettingsFileResult result;
    result.settings = settings;
    return result;
}

SettingsFileResult ReadSettingsFile(const QString &path)
{
    QByteArray data;
    if (const FileFault fault = ReadRegularFile(path, kSettingsFileMaxBytes, data))
        return failure(0, fault.brief());
    return ParseSettingsFile(data);
}

QString WriteSettingsFile(const QString &path, const SequencerSettings &settings)
{
    // A file the reader would refuse is no copy: a record with an index no list holds is
    // not saved at all.
    QString why;
    if (!SettingsFromFileImage(EncodeSettingsImage(settings), &why))
        return QStringLiteral("%1: not saved: %2").arg(path, why);
    const FileFault fault = ReplaceRegularFile(path, FormatSettingsFile(settings));
    return fault ? QStringLiteral("%1: %2").arg(path, fault.brief()) : QString();
}
