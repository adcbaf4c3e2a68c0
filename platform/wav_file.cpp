#include "wav_file.h"

namespace {

std::uint32_t le32(std::string_view b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Rates outside this span are not sound files anyone recorded on purpose.
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 384000;

} // namespace

std::optional<WavSound> parseWav(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;

    std::optional<WavSound> format;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view name = bytes.substr(at, 4);
        const std::size_t length = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = bytes.size() - body;

        if (name == "fmt ") {
            if (length < 16 || available < 16)
                return std::nullopt;
            std::uint16_t tag = le16(bytes, body);
            const std::uint16_t channels = le16(bytes, body + 2);
            const std::uint32_t rate = le32(bytes, body + 4);
            const std::uint16_t blockAlign = le16(bytes, body + 12);
            const std::uint16_t bits = le16(bytes, body + 14);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts 24 bytes into the chunk; its first two bytes
                // carry the plain format tag.
                if (length < 40 || available < 40)
                    return std::nullopt;
                tag = le16(bytes, body + 24);
            }
            if (tag != kFormatPcm || (channels != 1 && channels != 2) ||
                (bits != 8 && bits != 16) || rate < kMinRate || rate > kMaxRate ||
                blockAlign != channels * bits / 8)
                return std::nullopt;
            format = WavSound{channels, bits, int(rate), {}};
        } else if (name == "data") {
            if (!format)
                return std::nullopt;
            std::size_t usable = std::min(length, available);
            usable -= usable % std::size_t(format->frameBytes());
            if (usable == 0)
                return std::nullopt;
            const auto *first = reinterpret_cast<const std::uint8_t *>(bytes.data() + body);
            format->frames.assign(first, first + usable);
            return format;
        }
        if (length > available)
            break;
        at = body + length + (length & 1);
    }
    return std::nullopt;
}
