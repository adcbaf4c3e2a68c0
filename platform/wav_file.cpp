// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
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

// libsndfile reads through these, so the decoder never opens a file of its own.
struct Reader
{
    const WavSource *source;
    sf_count_t at = 0;
    int error = 0; // errno of the first failed read
};

sf_count_t sourceLength(void *user)
{
    return sf_count_t(static_cast<Reader *>(user)->source->size);
}

sf_count_t sourceSeek(sf_count_t offset, int whence, void *user)
{
    auto *r = static_cast<Reader *>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to += r->at;
    else if (whence == SEEK_END)
        to += sf_count_t(r->source->size);
    if (to < 0)
        return -1;
    r->at = to;
    return r->at;
}

sf_count_t sourceRead(void *out, sf_count_t count, void *user)
{
    auto *r = static_cast<Reader *>(user);
    const sf_count_t left = sf_count_t(r->source->size) - r->at;
    const sf_count_t want = std::clamp<sf_count_t>(std::min(count, left), 0, count);
    if (want == 0)
        return 0;
    const std::int64_t n = r->source->read(r->at, out, want);
    if (n < 0) {
        if (r->error == 0)
            r->error = errno ? errno : EIO;
        return 0;
    }
    r->at += n;
    return n;
}

sf_count_t sourceWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t sourceTell(void *user)
{
    return static_cast<Reader *>(user)->at;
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
    const WavSource source{
        std::int64_t(bytes.size()), [bytes](std::int64_t offset, void *out, std::int64_t count) {
            const std::size_t n = std::min(std::size_t(count), bytes.size() - std::size_t(offset));
            std::memcpy(out, bytes.data() + offset, n);
            return std::int64_t(n);
        }};
    return decodeWav(source, maxDecodedBytes);
}

std::variant<WavSound, WavFailure> decodeWav(const WavSource &source, std::size_t maxDecodedBytes)
{
    if (source.size <= 0)
        return WavFailure{"The file is empty"};
    Reader reader{&source};
    SF_VIRTUAL_IO io{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
    SF_INFO info = {};
    std::unique_ptr<SNDFILE, CloseSndfile> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
    if (reader.error != 0)
        return WavFailure{std::strerror(reader.error)};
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

    const std::size_t maxFrames = maxSamples / std::size_t(outChannels);
    const WavFailure tooLong{"Too long for an alert sound (more than " +
                             std::to_string(maxDecodedBytes / (1024 * 1024)) + " MiB of samples)"};
    // A length the header states is judged before anything is decoded; a stated length
    // may also be short of the truth, so the decoding counts as well.
    const bool lengthKnown = info.frames > 0 && info.frames != SF_COUNT_MAX;
    if (lengthKnown && std::size_t(info.frames) > maxFrames)
        return tooLong;
    WavSound sound{outChannels, info.samplerate, {}};
    if (lengthKnown)
        sound.samples.reserve(std::size_t(info.frames) * std::size_t(outChannels));
    std::vector<float> block(std::size_t(kBlockFrames) * std::size_t(inChannels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (got <= 0)
            break;
        if (sound.frameCount() + std::size_t(got) > maxFrames)
            return tooLong;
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
    if (reader.error != 0)
        return WavFailure{std::strerror(reader.error)};
    if (sound.samples.empty())
        return WavFailure{"No sound in it"};
    return sound;
}
