/*
 * Remembers which failed faxes the user was already told about, as a comma-joined id list in the
 * current user's registry. Nothing is cached: each change reads the whole set, alters it and
 * writes it back only if it differs.
 */
#include "main_services/mToldFailures.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"

#include <algorithm>

namespace {

// Where each road keeps its told failures: their ids, joined by ",".
const QString kEngineKey = QStringLiteral("Software\\Korvane\\QvilOffice\\Telvox");
const QString kFaxServiceKey = QStringLiteral("Software\\Korvane\\QvilOffice\\FaxService");
const QString kToldValue = QStringLiteral("SendFailuresTold");

// Evaluated on each call, so a changed default fax road switches to that road's own list.
QString RoadKey()
{
    return mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox ? kEngineKey
                                                                         : kFaxServiceKey;
}

void Store(const QSet<QString>& told)
{
    QStringList ids(told.begin(), told.end());
    // In the order the road gave them: decimal and hexadecimal ids alike.
    std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        // Shorter ids come first, then text order: "9" precedes "10", which plain text order would
        // reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, RoadKey(), true)
        || !reg.SetString(kToldValue, ids.join(u',')))
        mLogger::LogError(0,
            u"the failed faxes the user was told of cannot be recorded: they may be told again"_qs,
            QStringLiteral("mToldFailures.Store"));
}

} // namespace

namespace mToldFailures {

QSet<QString> Told()
{
    CWinReg reg;
    QSet<QString> told;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, RoadKey()))
        return told;
    // Skipping empty parts keeps an empty value from becoming a set with one empty id.
    for (const QString& id : reg.GetLongString(kToldValue).split(u',', Qt::SkipEmptyParts))
        told.insert(id.trimmed());
    return told;
}

bool IsTold(const QString& id)
{
    return Told().contains(id.trimmed());
}

void MarkTold(const QStringList& ids)
{
    QSet<QString> told = Told();
    const qsizetype before = told.size();
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty())
            told.insert(id.trimmed());
    // Inserting can only grow the set, so an equal size means no new id.
    if (told.size() != before)
        Store(told);
}

void Forget(const QString& id)
{
    QSet<QString> told = Told();
    if (told.remove(id.trimmed()))
        Store(told);
}

void KeepOnly(const QSet<QString>& failed)
{
    QSet<QString> told = Told();
    const qsizetype before = told.size();
    // With 3 and 7 told and 7 and 9 failed, 7 remains; 9 is not added. An empty argument clears
    // the list.
    told.intersect(failed);
    if (told.size() != before)
        Store(told);
}

} // namespace mToldFailures
