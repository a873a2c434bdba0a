/*
 * Keeps in-memory wave devices keyed by alias and carries out parsed media commands on them. Every
 * command that changes a device first settles its current activity: a recording is folded into the
 * samples, or an output is retired. The per-device generation counter lets delayed callbacks tell
 * whether they still belong to what the device is doing now. Playback starts on a zero-delay
 * timer. It is then followed by a 20 ms timer and the output's changed signal, and it ends at the
 * last sample or restarts after a failure. Positions and lengths are milliseconds; offsets into
 * the samples are bytes.
 */
#include "mediaaudio.h"

#include "mediawave.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A failed reply carries no value, only the reason.
MediaControl::Reply failed(const QString &why)
{
    return {false, {}, why};
}

// A successful reply with the number as decimal text.
MediaControl::Reply number(qint64 value)
{
    return {true, QString::number(value), {}};
}

// An output that has played every sample may still sound the last moment of them in the sound
// system's own buffers; it is left this long to do so before it goes.
constexpr int kDrainMs = 1500;

// How often a device that plays looks at its output: the end is seen well within one step of the
// recorder's position display.
constexpr int kWatchMs = 20;

} // namespace

// A null factory falls back to PlaybackOutput::system. The watch timer only runs once an output
// starts, and it stops itself when nothing plays.
AudioMediaControl::AudioMediaControl(QObject *parent, PlaybackOutputFactory outputs)
    : QObject(parent)
    , m_outputs(outputs ? std::move(outputs) : PlaybackOutputFactory(&PlaybackOutput::system))
{
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &AudioMediaControl::watchPlayback);
}

AudioMediaControl::~AudioMediaControl()
{
    // Each device is stopped before the map goes. This folds in any recording, retires outputs,
    // and disconnects input streams whose handlers hold references to devices.
    for (auto &[alias, device] : m_devices)
        settle(*device, State::Stopped);
    // The outputs go after this object's own parts, and a sink processes events on its way out:
    // a start or a look at an output still queued for this object must not be delivered then.
    QCoreApplication::removePostedEvents(this);
}

QAudioFormat AudioMediaControl::dictationFormat()
{
    QAudioFormat format;
    format.setSampleRate(22050);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

MediaControl::Reply AudioMediaControl::command(const QString &text)
{
    QString why;
    const std::optional<MediaCommand> parsed = MediaCommand::parse(text, &why);
    // Text that does not parse fails with the parser's reason and never reaches a device.
    if (!parsed)
        return failed(why);
    return run(*parsed);
}

AudioMediaControl::Device *AudioMediaControl::find(const QString &alias)
{
    const auto it = m_devices.find(alias);
    return it == m_devices.end() ? nullptr : it->second.get();
}

MediaControl::Reply AudioMediaControl::run(const MediaCommand &command)
{
    using Verb = MediaCommand::Verb;
    // Opening and closing all need no existing device; every other verb needs the alias to be
    // open.
    switch (command.verb) {
    case Verb::OpenNew:
        return openNew(command.alias);
    case Verb::OpenFile:
        return openFile(command.alias, command.path);
    case Verb::CloseAll:
        // closeDevice erases the entry, so the loop ends once the map is empty.
        while (!m_devices.empty())
            closeDevice(m_devices.begin()->first);
        return {};
    default:
        break;
    }
    Device *device = find(command.alias);
    if (!device)
        return failed(u"the device "_s + command.alias + u" is not open"_s);
    switch (command.verb) {
    case Verb::Close:
        closeDevice(command.alias);
        return {};
    case Verb::Rec:
        return record(*device, command);
    case Verb::Play:
        // Without a "from", play resumes at the current position.
        return play(*device, command.alias, command.from.value_or(positionOf(*device)));
    case Verb::Pause:
        settle(*device, State::Paused);
        return {};
    case Verb::Stop:
        settle(*device, State::Stopped);
        return {};
    case Verb::Status:
        return status(*device, command.item);
    case Verb::Save:
        return save(*device, command.path);
    default:
        return failed(u"not a device command"_s);
    }
}

void AudioMediaControl::closeDevice(const QString &alias)
{
    const auto it = m_devices.find(alias);
    if (it == m_devices.end())
        return;
    settle(*it->second, State::Stopped);
    m_devices.erase(it);
}

MediaControl::Reply AudioMediaControl::openNew(const QString &alias)
{
    // Reopening an alias stops and discards the device it held before.
    closeDevice(alias);
    auto device = std::make_unique<Device>();
    device->format = dictationFormat();
    m_devices[alias] = std::move(device);
    return {};
}

MediaControl::Reply AudioMediaControl::openFile(const QString &alias, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(u"cannot open "_s + path + u": "_s + file.errorString());
    QString why;
    std::optional<WaveAudio> audio = MediaWave::read(file.readAll(), &why);
    if (!audio)
        return failed(path + u": "_s + why);
    // The old device is closed only after the file has been read and decoded, so a failed open
    // leaves it as it was.
    closeDevice(alias);
    auto device = std::make_unique<Device>();
    device->format = audio->format;
    device->samples = std::move(audio->samples);
    m_devices[alias] = std::move(device);
    return {};
}

MediaControl::Reply AudioMediaControl::record(Device &device, const MediaCommand &command)
{
    // Playback or a recording in progress ends first, which also updates the position the new take
    // starts from.
    settle(device, State::Paused);
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        return failed(u"there is no audio input"_s);
    // A start past the end records at the end.
    const qint64 from = std::min(command.from.value_or(positionOf(device)), lengthOf(device));
    auto *source = new QAudioSource(input, device.format, this);
    QIODevice *stream = source->start();
    if (!stream || source->error() != QAudio::NoError) {
        source->deleteLater();
        return failed(u"the audio input cannot record"_s);
    }
    device.source = source;
    device.input = stream;
    device.take.clear();
    // The byte offset is clamped again, in case converting milliseconds to bytes lands past the
    // samples.
    device.recordOffset = std::min<qint64>(MediaWave::bytesAt(device.format, from), device.samples.size());
    device.recordMode = command.recordMode;
    device.state = State::Recording;
    ++device.generation;
    // The check on device.input ignores a stream from an earlier take. finishRecording disconnects
    // the stream before the device can go, which keeps the captured reference valid.
    connect(stream, &QIODevice::readyRead, this, [&device, stream] {
        if (device.input == stream)
            device.take.append(stream->readAll());
    });
    return {};
}

MediaControl::Reply AudioMediaControl::play(Device &device, const QString &alias, qint64 from)
{
    settle(device, State::Paused);
    std::unique_ptr<PlaybackOutput> output = m_outputs(device.format);
    if (!output)
        return failed(u"there is no audio output"_s);
    output->setParent(this);
    // The output becomes a child of this object; the device holds only a raw pointer, which
    // retireOutput gives up.
    device.output = output.release();
    // For example, play from 90000 ms on a 60000 ms device gives playFrom 60000. The queued start
    // then rests the device at its end without sounding.
    device.playFrom = std::min(from, lengthOf(device));
    device.position = device.playFrom;
    device.state = State::PlayPending;
    // Any later command settles the device and bumps the generation, so this queued start then
    // finds itself stale and does nothing.
    const quint64 generation = ++device.generation;
    // Started once the commands of this moment are done: a "pause" right behind it (the transport's
    // way of moving the position) then costs no sound and leaves the position exactly there.
    QTimer::singleShot(0, this, [this, alias, generation] { beginPlayback(alias, generation); });
    return {};
}

void AudioMediaControl::beginPlayback(const QString &alias, quint64 generation)
{
    Device *device = find(alias);
    // Stale when the alias was closed or reopened, or when the device was told something else
    // since the play.
    if (!device || device->generation != generation || device->state != State::PlayPending)
        return;
    if (device->playFrom >= lengthOf(*device)) {
        retireOutput(*device, false);
        device->position = lengthOf(*device);
        device->state = State::Paused;
        return;
    }
    // An output that refuses to start is retired by settle, leaving the device paused about where
    // it was asked to play.
    if (!startOutput(*device, MediaWave::bytesAt(device->format, device->playFrom)))
        settle(*device, State::Paused);
}

bool AudioMediaControl::startOutput(Device &device, qint64 fromByte)
{
    // The reader of the samples belongs to the output, so one left to drain keeps its own.
    auto *buffer = new QBuffer(device.output);
    buffer->setData(device.samples); // shared, not copied
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(fromByte);
    // outputFrom turns the output's played-byte count into an offset in the samples.
    device.outputFrom = fromByte;
    device.state = State::Playing;
    // Queued, so watchPlayback runs from the event loop and never retires an output inside that
    // output's own signal.
    connect(device.output, &PlaybackOutput::changed, this, &AudioMediaControl::watchPlayback, Qt::QueuedConnection);
    // On false the state is already Playing, so the caller's settle retires this output.
    if (!device.output->start(buffer))
        return false;
    m_watch.start();
    return true;
}

void AudioMediaControl::watchPlayback()
{
    bool playing = false;
    // One pass serves all devices, and the timer keeps running while any of them plays.
    for (auto &[alias, device] : m_devices) {
        followPlayback(*device);
        playing = playing || device->state == State::Playing;
    }
    if (!playing)
        m_watch.stop();
}

void AudioMediaControl::followPlayback(Device &device)
{
    if (device.state != State::Playing || !device.output)
        return;
    const qint64 played = playedBytes(device);
    // For example, at 22050 Hz mono 16-bit (44100 bytes a second), outputFrom 44100 plus 44100
    // played reaches the end of an 88200-byte sample.
    if (device.outputFrom + played >= device.samples.size()) {
        // Every sample has been played: the device rests at its end while the output sounds what
        // the sound system may still hold.
        retireOutput(device, true);
        device.position = lengthOf(device);
        device.state = State::Paused;
        ++device.generation;
        return;
    }
    if (!device.output->failed())
        return;
    // The output gave up part of the way (its sound system failed or went away): a new one goes on
    // where the sound had got to. One that played nothing at all is not followed by another, so a
    // sound system that is gone leaves the device paused rather than asked again and again.
    const qint64 at = device.outputFrom + played;
    retireOutput(device, false);
    device.position = MediaWave::durationMs(device.format, at);
    std::unique_ptr<PlaybackOutput> next = played > 0 ? m_outputs(device.format) : nullptr;
    if (next) {
        next->setParent(this);
        device.output = next.release();
        if (startOutput(device, at))
            return;
        // If the replacement cannot start either, it is retired too, and the device pauses where
        // the failure happened.
        retireOutput(device, false);
    }
    device.state = State::Paused;
    ++device.generation;
}

qint64 AudioMediaControl::playedBytes(const Device &device) const
{
    if (!device.output)
        return 0;
    const int frame = device.format.bytesPerFrame();
    qint64 played = device.output->playedBytes();
    // The count is cut to whole frames and clamped to what lies after outputFrom. For example,
    // with 2-byte frames a report of 1001 becomes 1000, and a report past the samples stops at
    // their end.
    if (frame > 0)
        played -= played % frame;
    return std::clamp<qint64>(played, 0, device.samples.size() - device.outputFrom);
}

void AudioMediaControl::retireOutput(Device &device, bool drain)
{
    // The device drops the pointer first, so a second call finds nothing to retire.
    PlaybackOutput *output = std::exchange(device.output, nullptr);
    if (!output)
        return;
    // Disconnecting stops its changed signal from reaching watchPlayback again.
    output->disconnect(this);
    if (drain) {
        // The output is the timer's context, so if it is destroyed sooner, for example along with
        // this object, the delayed stop never runs.
        QTimer::singleShot(kDrainMs, output, [output] {
            output->stop();
            output->deleteLater();
        });
    } else {
        output->stop();
        output->deleteLater();
    }
}

void AudioMediaControl::finishRecording(Device &device)
{
    // Taking both pointers first makes a repeated call a no-op.
    QAudioSource *source = std::exchange(device.source, nullptr);
    QIODevice *input = std::exchange(device.input, nullptr);
    if (!source)
        return;
    if (input) {
        input->disconnect(this);
        // Bytes still waiting in the stream are read before the source stops.
        device.take.append(input->readAll());
    }
    source->disconnect(this);
    source->stop();
    source->deleteLater();
    // Whole frames only: a device may hand over a frame in two reads.
    const int frame = device.format.bytesPerFrame();
    if (frame > 0)
        device.take.chop(device.take.size() % frame);
    // For example, with 1000 bytes of samples, offset 800 and a 400-byte take, overwrite replaces
    // 200 bytes and yields 1200. Insert instead shifts the tail and yields 1400.
    if (device.recordMode == MediaCommand::RecordMode::Overwrite) {
        const qsizetype replaced = std::min<qsizetype>(device.take.size(), device.samples.size() - device.recordOffset);
        device.samples.replace(device.recordOffset, replaced, device.take);
    } else {
        device.samples.insert(device.recordOffset, device.take);
    }
    // The device comes to rest right after the new take.
    device.position = MediaWave::durationMs(device.format, device.recordOffset + device.take.size());
    device.take.clear();
}

void AudioMediaControl::settle(Device &device, State to)
{
    switch (device.state) {
    case State::Recording:
        finishRecording(device);
        break;
    case State::Playing:
        device.position = positionOf(device);
        retireOutput(device, false);
        break;
    case State::PlayPending:
        // A pending play never sounded, so the position is the one that was asked for.
        device.position = device.playFrom;
        retireOutput(device, false);
        break;
    case State::Paused:
    case State::Stopped:
        break;
    }
    // A pause asked of a stopped device keeps it stopped, so status still reports "stopped".
    device.state = device.state == State::Stopped && to == State::Paused ? State::Stopped : to;
    // Every settle bumps the generation, which turns any queued start stale.
    ++device.generation;
}

qint64 AudioMediaControl::positionOf(const Device &device) const
{
    switch (device.state) {
    case State::Recording:
        // While recording, the position is the end of the take so far.
        return MediaWave::durationMs(device.format, device.recordOffset + device.take.size());
    case State::Playing:
        return MediaWave::durationMs(device.format, device.outputFrom + playedBytes(device));
    case State::PlayPending:
        return device.playFrom;
    case State::Paused:
    case State::Stopped:
        break;
    }
    return device.position;
}

qint64 AudioMediaControl::lengthOf(const Device &device) const
{
    qint64 bytes = device.samples.size();
    if (device.state == State::Recording) {
        // Overwrite grows the length only once the take runs past the end, while insert adds the
        // whole take. With the numbers above, that is 1200 and 1400 bytes.
        bytes = device.recordMode == MediaCommand::RecordMode::Overwrite
                    ? std::max<qint64>(bytes, device.recordOffset + device.take.size())
                    : bytes + device.take.size();
    }
    return MediaWave::durationMs(device.format, bytes);
}

MediaControl::Reply AudioMediaControl::status(Device &device, MediaCommand::Item item)
{
    switch (item) {
    case MediaCommand::Item::Position:
        return number(positionOf(device));
    case MediaCommand::Item::Length:
        return number(lengthOf(device));
    case MediaCommand::Item::Mode:
        // A play not yet begun already reports "playing".
        switch (device.state) {
        case State::Recording:
            return {true, u"recording"_s, {}};
        case State::Playing:
        case State::PlayPending:
            return {true, u"playing"_s, {}};
        case State::Paused:
            return {true, u"paused"_s, {}};
        case State::Stopped:
            return {true, u"stopped"_s, {}};
        }
    }
    // Reached only for an item other than position, length or mode.
    return failed(u"unknown status item"_s);
}

MediaControl::Reply AudioMediaControl::save(Device &device, const QString &path)
{
    // Only a recording is settled first, so its take is part of the file; a playback goes on while
    // the samples are written.
    if (device.state == State::Recording)
        settle(device, State::Paused);
    QString why;
    // All of the samples are written, whatever the position.
    if (!MediaWave::write(path, device.format, device.samples, &why))
        return failed(why);
    return {};
}
