/*
 * A minimal DICOM worklist client on DCMTK's network layer that keeps one association open across
 * requests. open() sets up a requestor network and an association offering the worklist FIND model
 * and Verification, each in explicit and implicit little endian. find() and echo() then send
 * C-FIND and C-ECHO over it, counting responses or checking the final status. close() releases or
 * aborts the association and drops the network; the destructor calls it, and open() may be called
 * again on the same object.
 */
#include "worklistscu.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <QFile>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Used for the network's timeout and for each DIMSE wait.
constexpr int kSeconds = 60; // for the association and each response: a test's or benchmark's patience

QString text(const OFCondition &condition)
{
    return QString::fromLocal8Bit(condition.text());
}

void countResponse(void *data, T_DIMSE_C_FindRQ *, int, T_DIMSE_C_FindRSP *, DcmDataset *)
{
    // data points at find()'s counter, and each pending response adds one.
    ++*static_cast<int *>(data);
}

} // namespace

WorklistAssociation::~WorklistAssociation()
{
    close();
}

bool WorklistAssociation::open(const char *host, quint16 port, const QString &calledAeTitle, QString *error)
{
    // Reopening first tears down any earlier association.
    close();
    OFCondition result = ASC_initializeNetwork(NET_REQUESTOR, 0, kSeconds, &m_network);
    T_ASC_Parameters *parameters = nullptr;
    if (result.good())
        result = ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU);
    if (result.good()) {
        const QByteArray called = calledAeTitle.toLatin1();
        const QByteArray peer = QByteArray(host) + ':' + QByteArray::number(port);
        // The calling AE title is fixed as LOADSCU, and the called title is sent as Latin-1.
        ASC_setAPTitles(parameters, "LOADSCU", called.constData(), nullptr);
        ASC_setPresentationAddresses(parameters, "localhost", peer.constData());
        const char *transferSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                          UID_LittleEndianImplicitTransferSyntax};
        // Presentation context IDs are odd numbers, hence 1 and 3.
        result = ASC_addPresentationContext(parameters, 1, UID_FINDModalityWorklistInformationModel,
                                            transferSyntaxes, 2);
        if (result.good())
            result = ASC_addPresentationContext(parameters, 3, UID_VerificationSOPClass, transferSyntaxes, 2);
    }
    if (result.good()) {
        result = ASC_requestAssociation(m_network, parameters, &m_association);
        parameters = nullptr; // the association's now, whatever came of it
    }
    if (parameters)
        ASC_destroyAssociationParameters(&parameters);
    if (result.good()) {
        // A result of 0 means the peer accepted no worklist context; Verification alone does not
        // count.
        m_context = ASC_findAcceptedPresentationContextID(m_association, UID_FINDModalityWorklistInformationModel);
        if (m_context == 0)
            result = makeOFCondition(0, 1, OF_error, "the worklist was not accepted");
    }
    if (result.bad()) {
        *error = u"association: "_s + text(result);
        // close() releases whatever was set up, leaving the object as if it had never been opened.
        close();
        return false;
    }
    return true;
}

int WorklistAssociation::find(DcmDataset &query, QString *error)
{
    T_DIMSE_C_FindRQ request{};
    // Message IDs grow per association, and echo() draws from the same counter.
    request.MessageID = m_association->nextMsgID++;
    std::strcpy(request.AffectedSOPClassUID, UID_FINDModalityWorklistInformationModel);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    int responses = 0;
    int counted = 0;
    T_DIMSE_C_FindRSP response{};
    DcmDataset *detail = nullptr;
    // Non-blocking mode with kSeconds bounds each wait for a response to 60 seconds.
    const OFCondition result = DIMSE_findUser(m_association, m_context, &request, &query, responses, countResponse,
                                              &counted, DIMSE_NONBLOCKING, kSeconds, &response, &detail);
    // The status detail goes unused but belongs to the caller, so it is deleted here.
    delete detail;
    if (result.bad()) {
        *error = u"C-FIND: "_s + text(result);
        return -1;
    }
    // This is the final response's status, since pending ones went through countResponse. A
    // non-success final status, such as 0xfe00 for a cancel, yields -1 even when responses were
    // counted.
    if (response.DimseStatus != STATUS_Success) {
        *error = u"C-FIND ended with status 0x"_s + QString::number(response.DimseStatus, 16);
        return -1;
    }
    return counted;
}

bool WorklistAssociation::echo(QString *error)
{
    DIC_US status = 0;
    DcmDataset *detail = nullptr;
    const OFCondition result =
        DIMSE_echoUser(m_association, m_association->nextMsgID++, DIMSE_NONBLOCKING, kSeconds, &status, &detail);
    delete detail;
    if (result.bad() || status != STATUS_Success) {
        *error = u"C-ECHO: "_s + (result.bad() ? text(result) : u"status 0x"_s + QString::number(status, 16));
        return false;
    }
    return true;
}

void WorklistAssociation::close()
{
    if (m_association) {
        // If the release fails, the association is aborted instead.
        if (ASC_releaseAssociation(m_association).bad())
            ASC_abortAssociation(m_association);
        ASC_destroyAssociation(&m_association);
    }
    if (m_network)
        ASC_dropNetwork(&m_network);
    // Reset so a closed object holds no accepted context.
    m_context = 0;
}

bool loadWorklistQuery(const QString &path, DcmDataset *query, QString *error)
{
    DcmFileFormat file;
    const OFCondition loaded = file.loadFile(QFile::encodeName(path).constData());
    if (loaded.bad()) {
        *error = path + u": "_s + text(loaded);
        return false;
    }
    *query = *file.getDataset();
    return true;
}
