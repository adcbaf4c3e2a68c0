#include "wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Rates outside this span are not sound files anyone recorded on purpose, and some devices
// refuse to convert them.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
// Frames decoded per read: small enough to stay in cache, large enough to cost nothing.
constexpr sf_count_t kBlockFrames = 4096;

// libsndfile reads the bytes in memory through these, so the decoder never touches a file.
struct Memory
{
    std::string_view bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void *user)
{
    return sf_count_t(static_cast<Memory *>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *m = static_cast<Memory *>(user);
    const sf_count_t size = sf_count_t(m->bytes.size());
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to += m->at;
    else if (whence == SEEK_END)
        to += size;
    if (to < 0)
        return -1;
    m->at = to;
    return m->at;
}

sf_count_t memoryRead(void *out, sf_count_t count, void *user)
{
    auto *m = static_cast<Memory *>(user);
    const sf_count_t size = sf_count_t(m->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(std::min(count, size - m->at), 0, count);
    if (n > 0)
        std::memcpy(out, m->bytes.data() + m->at, std::size_t(n));
    m->at += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *user)
{
    return static_cast<Memory *>(user)->at;
}

struct CloseSndfile
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// The scale libsndfile normalises integers with, so 16-bit samples come back unchanged.
// Clipped: a float file may hold peaks beyond full scale, and wrapping them round would turn
// a loud sound into a crackle.
std::int16_t toSample(float value)
{
    return std::int16_t(std::clamp(std::lrint(value * 32768.0f), -32768l, 32767l));
}

} // namespace

std::variant<WavSound, WavFailure> decodeWav(std::string_view bytes, std::size_t maxDecodedBytes)
{
    if (bytes.empty())
        return WavFailure{"The file is empty"};
    Memory memory{bytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info = {};
    std::unique_ptr<SNDFILE, CloseSndfile> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        std::string reason = sf_strerror(nullptr);
        if (!reason.empty() && reason.back() == '.')
            reason.pop_back();
        return WavFailure{reason};
    }
    if (info.channels < 1)
        return WavFailure{"No channels in it"};
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
        return WavFailure{"Its sample rate of " + std::to_string(info.samplerate) +
                          " Hz is outside " + std::to_string(kMinRate) + " to " +
                          std::to_string(kMaxRate) + " Hz"};

    // Integer codings come out scaled to [-1, 1); float ones as stored. Either way one
    // conversion to 16 bits follows, with the same scale for every coding.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const int inChannels = info.channels;
    const int outChannels = inChannels == 2 ? 2 : 1;
    const std::size_t maxSamples = maxDecodedBytes / sizeof(std::int16_t);

    WavSound sound{outChannels, info.samplerate, {}};
    if (info.frames > 0 && info.frames != SF_COUNT_MAX &&
        std::size_t(info.frames) <= maxSamples / std::size_t(outChannels))
        sound.samples.reserve(std::size_t(info.frames) * std::size_t(outChannels));
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(inChannels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (got <= 0)
            break;
        if (sound.samples.size() + std::size_t(got) * std::size_t(outChannels) > maxSamples)
            return WavFailure{"Too long for an alert sound (more than " +
                              std::to_string(maxDecodedBytes / (1024 * 1024)) + " MiB of samples)"};
        for (sf_count_t f = 0; f < got; ++f) {
            const float *frame = block.data() + f * inChannels;
            if (outChannels == inChannels) {
                for (int c = 0; c < inChannels; ++c)
                    sound.samples.push_back(toSample(frame[c]));
            } else {
                // Surround and other many-channel files: every channel mixed into one, at
                // the level of each, so no device has to know their speaker layout.
                float sum = 0;
                for (int c = 0; c < inChannels; ++c)
                    sum += frame[c];
                sound.samples.push_back(toSample(sum / float(inChannels)));
            }
        }
    }
    if (sound.samples.empty())
        return WavFailure{"No sound in it"};
    return sound;
}
