#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class DcmDataset;
class DcmTagKey;

// One scheduled procedure step on the worklist, in the department's words turned into DICOM's:
// dates as yyyymmdd, times as hhmmss, names as surname^first name.
struct WorklistItem
{
    enum Field {
        PatientName,
        PatientId,
        BirthDate,
        Sex,
        AccessionNumber,
        StudyUid,
        ProcedureId,
        ProcedureDescription,
        ReferringPhysician,
        // In the Scheduled Procedure Step Sequence:
        Modality,
        StationAeTitle,
        StartDate,
        StartTime,
        StepId,
        StepDescription,
        StepLocation,
        FieldCount
    };
    std::array<QString, FieldCount> values;

    QString &operator[](Field field) { return values[field]; }
    const QString &operator[](Field field) const { return values[field]; }
};

// A modality's C-FIND identifier, read once and matched against every item (PS3.4's rules for the
// worklist: universal, single value, wildcard, range and list of UID matching, one item of sequence
// matching on the scheduled step), and the response identifier of a matching item holding exactly
// the keys asked for.
class WorklistQuery
{
public:
    enum class Problem {
        None,
        DoesNotMatchSopClass, // A900: not a worklist identifier, or a value that no match can be made of
        UnableToProcess,      // C000: a character set the server does not read
    };

    WorklistQuery();
    ~WorklistQuery();
    WorklistQuery(WorklistQuery &&) noexcept;
    WorklistQuery &operator=(WorklistQuery &&) noexcept;

    // The query of `identifier`; problem() says whether it can be answered.
    static WorklistQuery parse(DcmDataset &identifier);
    Problem problem() const { return m_problem; }
    const QString &problemText() const { return m_problemText; }
    // Keys were asked for with values the list cannot match (they are returned empty): the pending
    // responses say so (FF01).
    bool hasUnsupportedKeys() const { return m_unsupported; }

    // The days a match can lie on, for narrowing the database read: none when any day may match.
    std::optional<QDate> firstDay() const { return m_firstDay; }
    std::optional<QDate> lastDay() const { return m_lastDay; }

    bool matches(const WorklistItem &item) const;
    // A new dataset for the response; the caller owns it.
    DcmDataset *response(const WorklistItem &item) const;

private:
    struct Key;
    struct Matcher;

    std::vector<Key> m_keys;       // top-level keys in the order asked
    std::vector<Key> m_stepKeys;   // keys inside the Scheduled Procedure Step Sequence's item
    std::vector<Matcher> m_matchers;
    bool m_stepSequenceAsked = false;
    bool m_charsetAsked = false;
    bool m_unsupported = false;
    Problem m_problem = Problem::None;
    QString m_problemText;
    std::optional<QDate> m_firstDay;
    std::optional<QDate> m_lastDay;
};
