/*
 * Compares two fax records field by field, leaving at the first difference. IsEmf, RecipientCount,
 * CoverInBody and the paths of the rendered files take no part, so a fax already rendered can
 * equal one that is not.
 */
#include "rendering/FaxJob.h"

bool PdfViewerOpened = false;

bool IsSameFaxJob(const FaxJob& a, const FaxJob& b, bool compareDate)
{
    if (a.SendBy != b.SendBy || a.Quality != b.Quality || a.CoverpageType != b.CoverpageType)
        return false;
    if (a.CoverpageFile != b.CoverpageFile || a.RecipientNames != b.RecipientNames
        || a.RecipientNumbers != b.RecipientNumbers || a.Subject != b.Subject || a.Note != b.Note)
        return false;
    if (compareDate && a.DateText != b.DateText)
        return false;
    if (!mFaxCommon::IsEqualUserInfo(a.Sender, b.Sender))
        return false;
    // Element 0 of each list is the unused slot of a 1-based list.
    const qsizetype countA = qMax<qsizetype>(0, a.Attachments.size() - 1);
    // An entirely empty list and one holding just the slot both count as 0 attachments.
    const qsizetype countB = qMax<qsizetype>(0, b.Attachments.size() - 1);
    if (countA != countB)
        return false;
    for (qsizetype i = 1; i <= countA; ++i) {
        if (a.Attachments[i] != b.Attachments[i])
            return false;
    }
    return true;
}
