#pragma once

#include "link/replyshapes.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The caption of the report window, which also titles its own boxes.
inline constexpr QStringView ReportCaption = u"New Report";

// The values of a report's header as the report window holds them when it saves or reloads.
struct ReportHeader
{
    QString docId;     // DocID, decimal
    QString xrayNo;    // txtXRayNo as shown (leading zeros allowed)
    QString studyKey;  // StudyDesc; empty: the X-ray number stands in
    QString typist;    // txtTyp
    std::int32_t radiologistId = 0; // the selected cmbRad entry's item data
    QString reportDate; // txtDate exactly as typed
};

// The report window fNewReport as the report commands' handlers see it (the session's TargetWindow).
class ReportHost
{
public:
    virtual ~ReportHost() = default;

    // NEWDOCID: the document id of a new report.
    virtual void setDocumentId(std::int32_t id) = 0;
    // NEWDOCID found no id: the window is not opened.
    virtual void documentNotCreated() = 0;
    // FillRadiologists: each record's doctor name (field 1) joins cmbRad with its id (field 0).
    virtual void addRadiologists(const RecordBatch &records) = 0;
    // DOCLIST2 is complete: the window shows itself.
    virtual void radiologistListComplete() = 0;

    // The examination the report belongs to, as the finder gave it; empty before one is chosen.
    virtual QString reportStudyUid() const = 0;
    virtual ReportHeader reportHeader() const = 0;
    // txtReport as the user sees it, lines ended by "\n".
    virtual QString reportText() const = 0;

    // ShowReportText: the stored text of the examination (REPLOAD), lines ended by "\n".
    virtual void ShowReportText(const QString &text) = 0;
    // ShowReportHeader: the stored header's fields (REPLOAD2); "Document not found!" when there is none.
    virtual void ShowReportHeader(const QStringList &fields) = 0;

    // The server has the text ("DATA SAVED"): the window closes.
    virtual void reportSaved() = 0;
    // "FAILED DATA", or the text could not be handed over: the window stays with its text.
    virtual void reportNotSaved() {}
};
