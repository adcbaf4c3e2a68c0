// SPDX-License-Identifier: GPL-3.0-or-later
// ParseSettingsFile takes whatever a settings file holds: a user's edits, another program's
// file, a damaged disk. The promises: it never takes a file whose image disagrees with its
// checksum; what it takes keeps the window's invariants (OUT-1 and OUT-2 never off, every
// output after an off one off too, every index within its list, a timeout delay always);
// the file written for those settings reads back as the same settings; and a refusal names
// a line of the file (or the file as a whole) and says why.

#include "contract.h"
#include "settings_file.h"
#include "settings_invariants.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes exact(data, size);
    const QByteArray &text = exact.bytes();
    const SettingsFileResult result = ParseSettingsFile(text);

    if (!result.settings) {
        CONTRACT(!result.error.isEmpty(), text);
        CONTRACT(result.line >= 0 && result.line <= text.count('\n') + 1, text);
        return 0;
    }
    CONTRACT(result.error.isEmpty(), text);
    const SequencerSettings &settings = *result.settings;
    // A file always carries a timeout delay, also with the timeout tone off.
    CONTRACT(keepsWindowInvariants(settings) && settings.TimeoutDelay, text);

    // The image the file carried is the one the window would write for these settings.
    const QByteArray image = EncodeSettingsImage(settings);
    CONTRACT(text.toUpper().contains(image), text);

    const SettingsFileResult again = ParseSettingsFile(FormatSettingsFile(settings));
    CONTRACT(again.settings && *again.settings == settings, text);
    return 0;
}
