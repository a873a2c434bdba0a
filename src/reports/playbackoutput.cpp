#include "playbackoutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

namespace {

// Behind the last sample this much silence goes out as well. A sound system that ran dry holds what
// it is given back until it has a buffer's worth again; at the end of a dictation that would never
// come, and its last moment would not be heard.
constexpr qint64 kTrailingSilenceMs = 1000;

// Reads the source, then the trailing silence.
class TrailingSilence : public QIODevice
{
public:
    TrailingSilence(QIODevice *source, const QAudioFormat &format, QObject *parent)
        : QIODevice(parent)
        , m_source(source)
        , m_silence(format.sampleFormat() == QAudioFormat::UInt8 ? '\x80' : '\0')
        , m_left(format.bytesForDuration(kTrailingSilenceMs * 1000))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_source->bytesAvailable() + m_left; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = m_source->read(data, maxSize);
        if (read > 0 || !m_source->atEnd())
            return std::max<qint64>(read, 0);
        const qint64 silence = std::min(maxSize, m_left);
        std::memset(data, m_silence, size_t(silence));
        m_left -= silence;
        return silence;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice *m_source;
    char m_silence;
    qint64 m_left;
};

// A QAudioSink pulling from the source. Its state changes are only a hint to look again: it goes
// idle when it runs dry mid-stream (with an underrun error, and active again once fed) and when it
// has taken the last byte while some of the sound still waits in its buffers, and it says nothing
// when the sound system has played those out.
class SinkOutput : public PlaybackOutput
{
public:
    SinkOutput(const QAudioDevice &device, const QAudioFormat &format)
        : m_format(format)
        , m_sink(new QAudioSink(device, format, this))
    {
        connect(m_sink, &QAudioSink::stateChanged, this, &PlaybackOutput::changed);
    }

    // Stopped before it goes: a sink destroyed while it plays may still be asked, from its own
    // destructor, to feed the stream it has just closed.
    ~SinkOutput() override { m_sink->stop(); }

    bool start(QIODevice *source) override
    {
        m_sink->start(new TrailingSilence(source, m_format, this));
        m_clock.start();
        m_started = true;
        return m_sink->error() == QAudio::NoError && m_sink->state() != QAudio::StoppedState;
    }

    void stop() override
    {
        m_started = false;
        m_sink->stop();
    }

    qint64 playedBytes() const override
    {
        const QAudio::State state = m_sink->state();
        if (!m_started || (state != QAudio::ActiveState && state != QAudio::IdleState))
            return m_played; // nothing more is played, and a stopped sink tells nothing of its buffer
        const int frame = m_format.bytesPerFrame();
        const qint64 rate = m_format.sampleRate();
        if (frame <= 0 || rate <= 0)
            return m_played;
        // What went out to the sound system: the sink counts it in whole microseconds, cut, so the
        // frames are those microseconds rounded up (a frame lasts at least a microsecond).
        const qint64 handed = (m_sink->processedUSecs() * rate + 999'999) / 1'000'000 * frame;
        // What of it the sound system still holds has not been played.
        const qint64 held = std::clamp<qint64>(m_sink->bufferSize() - m_sink->bytesFree(), 0, handed);
        // Nor does any sound play faster than time passes.
        const qint64 byClock = m_clock.nsecsElapsed() / 1000 * rate / 1'000'000 * frame;
        const qint64 played = std::min(handed - held, byClock);
        m_played = std::max(m_played, played - played % frame);
        return m_played;
    }

    bool failed() const override { return m_started && m_sink->state() == QAudio::StoppedState; }

private:
    QAudioFormat m_format;
    QAudioSink *m_sink;
    QElapsedTimer m_clock;
    bool m_started = false;
    mutable qint64 m_played = 0;
};

} // namespace

std::unique_ptr<PlaybackOutput> PlaybackOutput::system(const QAudioFormat &format)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    return std::make_unique<SinkOutput>(device, format);
}
