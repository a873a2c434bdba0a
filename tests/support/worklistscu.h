#pragma once

#include <QString>

#include <QtGlobal>

class DcmDataset;
struct T_ASC_Association;
struct T_ASC_Network;

// One association to the worklist from this process, held as a modality holds it: queries asked on
// it one after another, each response counted and dropped, never written anywhere. Open it on one
// thread at a time (DCMTK's network set-up is not for threads at once); finds on the associations
// may then run on threads of their own.
class WorklistAssociation
{
public:
    WorklistAssociation() = default;
    ~WorklistAssociation();
    WorklistAssociation(const WorklistAssociation &) = delete;
    WorklistAssociation &operator=(const WorklistAssociation &) = delete;

    bool open(const char *host, quint16 port, const QString &calledAeTitle, QString *error);
    // One C-FIND: the number of pending responses, or -1 when the final status was not success (or
    // the association failed; `error` says which).
    int find(DcmDataset &query, QString *error);
    // One C-ECHO: true when answered with success.
    bool echo(QString *error);
    // Releases the association (an abort when the release is not answered).
    void close();

private:
    T_ASC_Network *m_network = nullptr;
    T_ASC_Association *m_association = nullptr;
    unsigned char m_context = 0;
};

// The query a dump2dcm file holds, read into `query`.
bool loadWorklistQuery(const QString &path, DcmDataset *query, QString *error);
