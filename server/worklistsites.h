#pragma once

#include <QHash>
#include <QString>

// What the department's rooms are to the scanners: for each modality of the appointment book (by its
// ModalityID) and each department of the examination window (by its code, 0 to 6), the DICOM modality
// it stands for and the AE title of the scanner that works its list. A site keeps this in a small file
// (path by --worklist-sites), one entry a line, '#' starts a comment:
//
//     modality    3   CT   CT_ROOM2      # appointments of the appointment book's modality 3
//     department  1   CT   CT_ROOM2      # examinations filed under the department "CT-Scan"
//
// An entry that is not in the file gives the modality "OT" and no AE title: the step is still on
// the list, and a scanner that asks for its own AE title does not see it.
class WorklistSites
{
public:
    struct Station
    {
        QString modality;
        QString aeTitle;
    };

    // Reads the file; on failure says why, with the file's name and the line's number.
    static bool read(const QString &path, WorklistSites *sites, QString *error);

    Station forModality(qint64 modalityId) const { return m_modalities.value(modalityId, unknown()); }
    Station forDepartment(qint64 department) const { return m_departments.value(department, unknown()); }

    void setModality(qint64 modalityId, Station station) { m_modalities.insert(modalityId, std::move(station)); }
    void setDepartment(qint64 department, Station station) { m_departments.insert(department, std::move(station)); }

private:
    static Station unknown() { return {QStringLiteral("OT"), QString()}; }

    QHash<qint64, Station> m_modalities;
    QHash<qint64, Station> m_departments;
};
