#pragma once

#include "main_services/mFaxCommon.h"

#include <QString>
#include <QStringList>
#include <cstdint>

/// One fax being rendered and sent: the wizard fills the input fields, the rendering pipeline
/// and its print strategies write the output fields, the send dispatcher hands them on.
struct FaxJob {
    std::int32_t SendBy = 0;
    bool IsEmf = false;
    QStringList Attachments { QString() }; ///< 1-based: element 0 is empty
    std::int32_t Quality = 0;
    std::int32_t CoverpageType = 0;
    QString CoverpageFile;
    QString RecipientNames;
    QString RecipientNumbers;
    std::int32_t RecipientCount = 0;
    QString Subject;
    QString Note;
    QString DateText;
    UserInfo Sender;
    QString PreviewTiff;
    QString CoverTiff;
    QString BodyTiff;
    QString SendDocument;
    bool CoverInBody = false;
};

/// True when two records describe the same fax: transport, quality, cover page, recipients,
/// subject, note, sender and attachments (in order) equal; the date only when compareDate.
bool IsSameFaxJob(const FaxJob& a, const FaxJob& b, bool compareDate);

/// Set when a PDF was printed through the PDF viewer during this run.
extern bool PdfViewerOpened;
