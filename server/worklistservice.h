#pragma once

#include "worklistsites.h"

#include <QHostAddress>
#include <QString>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Database;
class WorkerPool;
class WorklistQuery;
struct WorklistItem;
struct T_ASC_Association;

// The modality worklist on a DICOM port: Verification (C-ECHO) and the Modality Worklist Information
// Model FIND, answered from the department database as it stands at the moment of the query.
//
// One thread takes the TCP connections and hands each on at once to a thread of its own, which reads
// the association request there and serves the association (a modality holds its association while
// it reads the list; a slow one, or a peer that connects and says nothing, must not hold up the
// others). Those threads are niced like the password workers, so the command port's network thread
// keeps the processor. The database
// reads go to `readers`, workers of the worklist's own: a burst of modalities then never queues
// before the command port's readers.
class WorklistService
{
public:
    struct Settings
    {
        QHostAddress address = QHostAddress::Any; // the address the port listens on
        quint16 port = 0;                         // 0: one the system chooses (port() says which)
        QString aeTitle;
        WorklistSites sites;
        int maxAssociations = 64;         // beyond this a modality is turned away until one ends
        int idleSeconds = 60;             // an association that sends nothing this long is aborted
        int requestSeconds = 10;          // a connection must ask for its association within this
        // On a full port, a connection that has not asked for its association this long gives its
        // place to a new one: peers that connect and say nothing cannot hold the port between them.
        int silentGraceMs = 2000;
    };

    explicit WorklistService(WorkerPool &readers);
    ~WorklistService();
    WorklistService(const WorklistService &) = delete;
    WorklistService &operator=(const WorklistService &) = delete;

    bool start(const Settings &settings, QString *error);
    // Ends the listening and every association (a C-FIND still sending ends with a failure status);
    // returns once their threads are gone.
    void stop();
    quint16 port() const { return m_settings.port; }

    // The worklist as the database holds it, narrowed to the days `query` can match: run on a
    // database worker's thread.
    static bool readItems(Database &database, const WorklistSites &sites, const WorklistQuery &query,
                          std::vector<WorklistItem> *items, QString *error);

private:
    struct Session
    {
        std::thread thread;
        std::atomic<bool> done{false};
        bool overLimit = false; // taken only to be turned away with a proper rejection
        // Under m_sessionsMutex: a duplicate of the connection while its association request is
        // awaited, so a stop, or a newcomer on a full port, can end that wait at once (-1 afterwards).
        int waitingFd = -1;
        std::chrono::steady_clock::time_point since; // when it was taken
        bool displaced = false;                      // its place went to a newcomer
    };
    void acceptLoop();
    void runSession(int fd, Session *session);
    void serve(T_ASC_Association *association);
    bool negotiate(T_ASC_Association *association);
public:
    // For the C-FIND's steps (worklistservice.cpp): the items the query can match, read on a worker.
    bool fetchItems(const WorklistQuery &query, std::vector<WorklistItem> *items, QString *error);
    bool stopping() const { return m_stopping.load(); }

private:
    void reapSessions(bool all);

    WorkerPool &m_readers;
    Settings m_settings;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1}; // a pipe: a byte written ends the accepting thread's wait
    std::thread m_acceptor;
    std::atomic<bool> m_stopping{false};
    std::mutex m_sessionsMutex;
    std::list<std::unique_ptr<Session>> m_sessions;
};
