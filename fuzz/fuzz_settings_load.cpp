// SPDX-License-Identifier: GPL-3.0-or-later
// A read ends by loading the decoded answer into the setup tool's window, one answer after
// another into the same window, as reads follow each other in a session. The promises: the
// window then holds exactly the settings the answer gave (a timeout it did not carry leaves
// the list on its item); the version shows as it came; and the output rules leave the window
// consistent: selectors 4 to 6 open only behind an output in use, the delay lists and
// feedback box of an output off closed, the timeout list open only with its tone.
// The real window on the offscreen platform.

#include "contract.h"
#include "main_window.h"
#include "qccom32.h"
#include "recording_hex_message.h"
#include "settings_image.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <cstddef>
#include <cstdint>

namespace {

// Both live until the process ends: libFuzzer leaves through exit(), and Qt cannot tear
// down an application whose windows are still up from an exit handler.
QApplication *g_app = nullptr;
TMain_Form *g_window = nullptr;

void checkRules(const SequencerSettings &settings, const QByteArray &input)
{
    const auto groups = g_window->outputGroups();
    const auto boxes = g_window->feedbackBoxes();
    const auto lists = g_window->delayLists();
    for (int n = 4; n <= 6; ++n) {
        const bool previousInUse = settings.OutputState[n - 2] != OutputState::Off;
        CONTRACT(groups[n - 1]->isEnabled() == previousInUse, input);
    }
    for (int n = 3; n <= 6; ++n) {
        const bool inUse = settings.OutputState[n - 1] != OutputState::Off;
        CONTRACT(lists[2 * n - 4]->isEnabled() == inUse, input);
        CONTRACT(lists[2 * n - 3]->isEnabled() == inUse, input);
        CONTRACT(boxes[n - 1]->isEnabled() == inUse, input);
    }
    CONTRACT(g_window->ComboBox12->isEnabled() == settings.TimeoutTone, input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    // The window is only loaded here, never sent: its line is made but never opened.
    g_window = new TMain_Form(*new TQCCom32);
    Main_Form = g_window;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &answer = exact.bytes();
    RecordingHexMessage message;
    const std::optional<DecodedAnswer> decoded = DecodeSettingsAnswer(answer, &message);
    if (!decoded)
        return 0;

    const int timeoutBefore = g_window->ComboBox12->ItemIndex();
    g_window->LoadSettingsIntoWindow(decoded->settings, decoded->FirmwareVersion);

    SequencerSettings expected = decoded->settings;
    if (!expected.TimeoutDelay)
        expected.TimeoutDelay = timeoutBefore;
    CONTRACT(g_window->ReadSettingsFromWindow() == expected, answer);
    CONTRACT(g_window->Label10->text() == decoded->FirmwareVersion, answer);
    checkRules(decoded->settings, answer);

    // What a write would send now is the image of those settings: it reads back the same.
    const QByteArray image = EncodeSettingsImage(g_window->ReadSettingsFromWindow());
    const std::optional<DecodedAnswer> echoed =
        DecodeSettingsAnswer("S12" + image + "\r\n", &message);
    CONTRACT(echoed && echoed->settings.OutputState == expected.OutputState, answer);
    return 0;
}
