#pragma once

#include "worklistsites.h"

#include <QString>

#include <atomic>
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
struct T_ASC_Network;

// The modality worklist on a DICOM port: Verification (C-ECHO) and the Modality Worklist Information
// Model FIND, answered from the department database as it stands at the moment of the query.
//
// One thread takes associations; each association is served on a thread of its own (a modality
// holds its association while it reads the list, and a slow one must not hold up the others), niced
// like the password workers, so the command port's network thread keeps the processor. The database
// reads go to `readers`, workers of the worklist's own: a burst of modalities then never queues
// before the command port's readers.
class WorklistService
{
public:
    struct Settings
    {
        quint16 port = 0;
        QString aeTitle;
        WorklistSites sites;
        int maxAssociations = 64;         // beyond this a modality is turned away until one ends
        int idleSeconds = 60;             // an association that sends nothing this long is aborted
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
    };
    void acceptLoop();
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
    T_ASC_Network *m_network = nullptr;
    std::thread m_acceptor;
    std::atomic<bool> m_stopping{false};
    std::mutex m_sessionsMutex;
    std::list<std::unique_ptr<Session>> m_sessions;
};
