#include "sound.h"

#include "wav_file.h"

#include <QFile>

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ZENTROVA_SOUND_DIR
#define ZENTROVA_SOUND_DIR "/usr/share/zentrova/sounds"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Alert sounds are short; anything bigger than this is not one of ours and is not read.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;
// Each write is this long, so a newer request is seen within about this time.
constexpr unsigned kChunkMs = 20;
// Device buffer: long enough to ride over a busy machine, short enough that a sound that
// is cut off stops at once.
constexpr unsigned kLatencyUs = 100000;
// A device that takes no data for this long is treated as gone.
constexpr auto kStallLimit = 2s;
// A device left open keeps a sound card from other programs where nothing mixes; one
// quiet this long is closed (the alarm of a lasting fault restarts ten times a second, so
// the device stays open while it sounds).
constexpr auto kIdleClose = 5s;
// How long the owner waits for the worker at destruction before leaving it behind.
constexpr auto kJoinLimit = 500ms;

// alsa-lib prints its complaints (no card, no server, bad configuration) to stderr; a
// machine without sound would print them at every play. The player fails silently instead.
void dropAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

// What the window thread and the worker share. Only plain data, so a worker left behind
// by its owner (an audio system that never answers) keeps a valid object to look at.
struct Requests
{
    std::mutex mutex;
    std::condition_variable wake;
    std::string pending;          // the latest name asked for
    std::uint64_t generation = 0; // grows with every request
    bool quit = false;
    bool finished = false;
};

// Reads a whole small file; nothing for a missing, unreadable or oversized one.
std::optional<std::string> readFile(const std::string &path)
{
    // Non-blocking, so a fifo in place of a sound cannot hold the worker; only regular
    // files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxFileBytes) {
        std::string buffer(std::size_t(info.st_size), '\0');
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        buffer.resize(got);
        bytes = std::move(buffer);
    }
    ::close(fd);
    return bytes;
}

// Everything that touches ALSA runs here, on the worker thread, and nowhere else.
class Worker
{
public:
    Worker(std::shared_ptr<Requests> requests, std::vector<std::string> folders)
        : m_requests(std::move(requests))
        , m_folders(std::move(folders))
    {
    }

    void run()
    {
        static std::once_flag silenced;
        std::call_once(silenced, [] { snd_lib_error_set_handler(dropAlsaMessage); });

        std::unique_lock lock(m_requests->mutex);
        std::uint64_t handled = 0;
        const auto woken = [&] { return m_requests->quit || m_requests->generation != handled; };
        for (;;) {
            if (!m_pcm) {
                m_requests->wake.wait(lock, woken);
            } else if (!m_requests->wake.wait_for(lock, kIdleClose, woken)) {
                lock.unlock();
                closeDevice();
                lock.lock();
                continue;
            }
            if (m_requests->quit)
                break;
            handled = m_requests->generation;
            const std::string name = m_requests->pending;
            lock.unlock();
            playRequest(name, handled);
            lock.lock();
        }
        lock.unlock();
        closeDevice();
        lock.lock();
        m_requests->finished = true;
        lock.unlock();
        m_requests->wake.notify_all();
    }

private:
    enum class Outcome
    {
        Done,
        FailedBeforeSound,
        Failed
    };

    bool superseded(std::uint64_t generation)
    {
        std::lock_guard lock(m_requests->mutex);
        return m_requests->quit || m_requests->generation != generation;
    }

    // Sleeps up to `time`, waking at once for a newer request. True when one came.
    bool waitForNewer(std::uint64_t generation, std::chrono::milliseconds time)
    {
        std::unique_lock lock(m_requests->mutex);
        return m_requests->wake.wait_for(
            lock, time, [&] { return m_requests->quit || m_requests->generation != generation; });
    }

    // The first folder holding the file decides: a station's own sound overrides the
    // installed one even when it cannot be played.
    std::optional<WavSound> load(const std::string &name) const
    {
        if (name.empty())
            return std::nullopt;
        std::vector<std::string> candidates;
        if (name.find('/') != std::string::npos) {
            candidates.push_back(name);
        } else {
            for (const std::string &folder : m_folders)
                candidates.push_back(folder.empty() ? name : folder + '/' + name);
        }
        for (const std::string &path : candidates) {
            struct stat info = {};
            if (::stat(path.c_str(), &info) != 0)
                continue;
            const std::optional<std::string> bytes = readFile(path);
            if (!bytes)
                return std::nullopt;
            return parseWav(*bytes);
        }
        return std::nullopt;
    }

    void playRequest(const std::string &name, std::uint64_t generation)
    {
        const std::optional<WavSound> sound = load(name);
        if (!sound) {
            // Still a new sound: whatever was left on the device stops.
            if (m_pcm)
                snd_pcm_drop(m_pcm);
            return;
        }
        // A device kept open since the last sound may have lost its server meanwhile; such
        // a failure before any sound got out earns one fresh open.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool reused = m_pcm != nullptr;
            if (!m_pcm && !openDevice())
                return;
            const Outcome outcome = playSound(*sound, generation);
            if (outcome == Outcome::Done)
                return;
            closeDevice();
            if (outcome == Outcome::Failed || !reused)
                return;
        }
    }

    bool openDevice()
    {
        // After a failure the audio setup may have changed (a sound server started late or
        // restarted), and alsa-lib would otherwise keep the configuration it read first.
        if (m_configStale) {
            snd_config_update_free_global();
            m_configStale = false;
        }
        snd_pcm_t *pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_configStale = true;
            return false;
        }
        m_pcm = pcm;
        return true;
    }

    void closeDevice()
    {
        if (!m_pcm)
            return;
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        m_configStale = true;
    }

    Outcome playSound(const WavSound &sound, std::uint64_t generation)
    {
        snd_pcm_drop(m_pcm);
        const snd_pcm_format_t format =
            sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        if (snd_pcm_set_params(m_pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                               unsigned(sound.channels), unsigned(sound.sampleRate), 1,
                               kLatencyUs) < 0)
            return Outcome::FailedBeforeSound;

        const std::size_t frameBytes = std::size_t(sound.frameBytes());
        const std::size_t total = sound.frameCount();
        const std::size_t chunk =
            std::max<std::size_t>(1, std::size_t(sound.sampleRate) * kChunkMs / 1000);
        std::size_t done = 0;
        auto lastProgress = Clock::now();
        while (done < total) {
            if (superseded(generation)) {
                snd_pcm_drop(m_pcm);
                return Outcome::Done;
            }
            const snd_pcm_uframes_t count = std::min(chunk, total - done);
            const snd_pcm_sframes_t written =
                snd_pcm_writei(m_pcm, sound.frames.data() + done * frameBytes, count);
            if (written == -EAGAIN || written == 0) {
                if (Clock::now() - lastProgress > kStallLimit)
                    return done == 0 ? Outcome::FailedBeforeSound : Outcome::Failed;
                snd_pcm_wait(m_pcm, int(kChunkMs));
                continue;
            }
            if (written < 0) {
                // An underrun (the machine was busy) is not a broken device: carry on.
                if (snd_pcm_recover(m_pcm, int(written), 1) == 0)
                    continue;
                return done == 0 ? Outcome::FailedBeforeSound : Outcome::Failed;
            }
            done += std::size_t(written);
            lastProgress = Clock::now();
        }
        return playOutTail(sound, generation);
    }

    // Everything is written; wait until the device has played it, so the end of a sound
    // is heard rather than dropped with the buffer.
    Outcome playOutTail(const WavSound &sound, std::uint64_t generation)
    {
        // A sound shorter than the device buffer has not started by itself.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0)
            return Outcome::Failed;
        const auto limit = Clock::now() + std::chrono::microseconds(kLatencyUs) + kStallLimit;
        for (;;) {
            const snd_pcm_state_t state = snd_pcm_state(m_pcm);
            if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING)
                break;
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_pcm, &delay) < 0 || delay <= 0 || Clock::now() > limit)
                break;
            const auto left = std::chrono::milliseconds(1 + delay * 1000 / sound.sampleRate);
            if (waitForNewer(generation, std::min(left, std::chrono::milliseconds(kChunkMs))))
                break;
        }
        snd_pcm_drop(m_pcm);
        return Outcome::Done;
    }

    std::shared_ptr<Requests> m_requests;
    std::vector<std::string> m_folders;
    snd_pcm_t *m_pcm = nullptr;
    bool m_configStale = false;
};

class AlsaSoundPlayer : public SoundPlayer
{
public:
    explicit AlsaSoundPlayer(const QStringList &folders)
        : m_requests(std::make_shared<Requests>())
    {
        std::vector<std::string> paths;
        for (const QString &folder : folders)
            paths.push_back(QFile::encodeName(folder).toStdString());
        m_thread = std::thread([requests = m_requests, paths = std::move(paths)]() mutable {
            Worker(std::move(requests), std::move(paths)).run();
        });
    }

    ~AlsaSoundPlayer() override
    {
        std::unique_lock lock(m_requests->mutex);
        m_requests->quit = true;
        m_requests->wake.notify_all();
        const bool finished =
            m_requests->wake.wait_for(lock, kJoinLimit, [&] { return m_requests->finished; });
        lock.unlock();
        // A worker stuck inside an audio system that never answers is left to the end of
        // the process rather than holding up the program's exit.
        if (finished)
            m_thread.join();
        else
            m_thread.detach();
    }

    void play(const QString &fileName) override
    {
        const std::string name = QFile::encodeName(fileName).toStdString();
        {
            std::lock_guard lock(m_requests->mutex);
            m_requests->pending = name;
            ++m_requests->generation;
        }
        m_requests->wake.notify_all();
    }

private:
    std::shared_ptr<Requests> m_requests;
    std::thread m_thread;
};

} // namespace

QStringList defaultSoundFolders()
{
    return {QString(), QStringLiteral(ZENTROVA_SOUND_DIR)};
}

std::unique_ptr<SoundPlayer> makeAlsaSoundPlayer(const QStringList &folders)
{
    return std::make_unique<AlsaSoundPlayer>(folders);
}

SoundPlayer &systemSoundPlayer()
{
    static AlsaSoundPlayer player(defaultSoundFolders());
    return player;
}
