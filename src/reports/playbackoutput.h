#pragma once

#include <QAudioFormat>
#include <QObject>

#include <functional>
#include <memory>

class QIODevice;

// Where one playback of a wave device goes: the system's sound output, or in tests one they drive.
// The media layer never reads the end of playback from the output's state changes, which differ
// from one sound system to the next and come mid-stream whenever the output runs dry for a moment
// (a busy user-interface thread is enough). It asks how many bytes have been played, and whether the
// output has given up.
class PlaybackOutput : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts playing `source` from where it stands; false when the output cannot play at all.
    virtual bool start(QIODevice *source) = 0;
    virtual void stop() = 0;
    // Bytes of the source played so far, in whole frames, never going back: what went out to the
    // sound system and has left its buffer, and never more than the time since the start allows.
    virtual qint64 playedBytes() const = 0;
    // The output stopped by itself after it started (its sound system failed or went away): it will
    // play nothing more.
    virtual bool failed() const = 0;

    // The system's default audio output as a playback output in `format`; nothing when there is no
    // audio output.
    static std::unique_ptr<PlaybackOutput> system(const QAudioFormat &format);

signals:
    // Something in the output changed (it ran dry, went on, stopped): worth looking again.
    void changed();
};

using PlaybackOutputFactory = std::function<std::unique_ptr<PlaybackOutput>(const QAudioFormat &format)>;
