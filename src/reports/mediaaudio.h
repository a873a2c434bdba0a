#pragma once

#include "mediacommand.h"
#include "mediacontrol.h"
#include "playbackoutput.h"

#include <QAudioFormat>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

class QAudioSource;
class QIODevice;

// The media commands carried out with Qt Multimedia: each alias is a wave device held in memory,
// recorded from the system's default input (QAudioSource) and played to its default output
// (QAudioSink). Recording at a position inserts at that position (overwrite on request), as a
// dictation is corrected by going back and speaking again; "play" followed at once by "pause" only
// moves the position, as the transport does for back, forward, begin and end. The position while
// playing is what the output has played of the samples, and playback ends, leaving the device
// paused at its length, once all of them have been played: an output that runs dry for a moment
// goes on, one that fails is replaced where it stopped. Everything runs on the thread of the event
// loop.
class AudioMediaControl : public QObject, public MediaControl
{
    Q_OBJECT

public:
    // Playback goes to the system's default audio output unless `outputs` makes the outputs.
    explicit AudioMediaControl(QObject *parent = nullptr, PlaybackOutputFactory outputs = {});
    ~AudioMediaControl() override;

    Reply command(const QString &text) override;

    // New recordings: 16-bit PCM, one channel, 22050 Hz, which every player opens and which keeps
    // speech clear at 44 kB a second.
    static QAudioFormat dictationFormat();

private:
    enum class State { Stopped, Paused, PlayPending, Playing, Recording };

    struct Device
    {
        QAudioFormat format;
        QByteArray samples;
        State state = State::Stopped;
        qint64 position = 0;  // while no output or source runs
        quint64 generation = 0; // bumped whenever what the device does changes

        // Playback.
        qint64 playFrom = 0;              // ms, asked for by "play"
        PlaybackOutput *output = nullptr; // made by "play", started once the moment's commands are done
        qint64 outputFrom = 0;            // bytes: where the running output began in the samples

        // Recording.
        QAudioSource *source = nullptr;
        QIODevice *input = nullptr;
        QByteArray take;
        qint64 recordOffset = 0; // bytes
        MediaCommand::RecordMode recordMode = MediaCommand::RecordMode::Insert;
    };

    Reply run(const MediaCommand &command);
    Device *find(const QString &alias);
    void closeDevice(const QString &alias);

    Reply openNew(const QString &alias);
    Reply openFile(const QString &alias, const QString &path);
    Reply record(Device &device, const MediaCommand &command);
    Reply play(Device &device, const QString &alias, qint64 from);
    Reply save(Device &device, const QString &path);
    Reply status(Device &device, MediaCommand::Item item);

    void beginPlayback(const QString &alias, quint64 generation);
    // Plays the device's output from `fromByte` of the samples; false when it cannot play at all.
    bool startOutput(Device &device, qint64 fromByte);
    // Follows every device that plays: its end, and an output that failed.
    void watchPlayback();
    void followPlayback(Device &device);
    qint64 playedBytes(const Device &device) const;
    // Ends whatever the device does and leaves it paused (or stopped) where it is.
    void settle(Device &device, State to);
    void finishRecording(Device &device);
    // Lets the output go; `drain` leaves it the moment it needs to sound what it still holds.
    void retireOutput(Device &device, bool drain);

    qint64 positionOf(const Device &device) const;
    qint64 lengthOf(const Device &device) const;

    PlaybackOutputFactory m_outputs;
    QTimer m_watch;
    std::map<QString, std::unique_ptr<Device>> m_devices;
};
