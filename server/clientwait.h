#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The time-out of a connection while it waits on its client: for a request, or for the client to
// take its reply. Besides ending the connection when it runs out, it tells how long the client has
// kept the connection waiting so far, which is what a full server goes by when it must let one go.
class ClientWait
{
public:
    ClientWait() { m_timer.setSingleShot(true); }

    void start(int ms)
    {
        m_timer.start(ms);
        m_since.start();
    }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    // How long the current wait has lasted, in nanoseconds; -1 while the connection waits for nothing
    // from its client (the server is working for it).
    qint64 waitedNs() const { return m_timer.isActive() ? m_since.nsecsElapsed() : -1; }
    // Its timeout ends the connection.
    QTimer &timer() { return m_timer; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};
