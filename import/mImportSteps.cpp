#include "import/mImportSteps.h"

#include "foundation/mLogger.h"
#include "import/CBase.h"

#include <QStringList>
#include <exception>

namespace mImportSteps {

BaseUpdate::BaseUpdate(CBase& base, std::int32_t kind, QString source)
    : m_base(base)
    , m_kind(kind)
    , m_source(std::move(source))
{
}

bool BaseUpdate::Note(
    const QString& id, std::int32_t folder, const QString& username, std::int32_t fixed)
{
    if (m_failed)
        return false;
    // Two list entries of one id (a received and a sent fax sharing a number, say) are one
    // record of the base: the second one only counts as listed.
    if (m_listed.contains(id))
        return true;
    m_listed.insert(id);
    const auto known = m_base.Find(id, m_kind);
    if (!known) {
        mLogger::LogError(known.error().number, known.error().description, m_source);
        m_failed = true;
        return false;
    }
    if (known->has_value())
        return true;
    // An unwritten record is a failure: the fax is looked for again at the next run.
    if (!m_base.SetItem(id, m_kind, folder, 1, username, fixed)) {
        mLogger::LogError(
            0, u"cannot record the fax "_qs + id + u"; the update ends here", m_source);
        m_failed = true;
        return false;
    }
    m_found = true;
    return true;
}

void BaseUpdate::Sweep(const std::function<bool(const CBaseItem&)>& mine)
{
    if (m_failed)
        return;
    // Collected first: removing a record while walking would disturb the walk.
    QStringList gone;
    for (const CBaseItem& item : m_base.NewEnum())
        if (item.nSendBy == m_kind && (!mine || mine(item)) && !m_listed.contains(item.ID))
            gone << item.ID;
    for (const QString& id : gone)
        m_base.RemoveItem(id, m_kind);
}

void ImportChanged(CBase& base, const ImportLoop& loop, const ReportProgress& progress)
{
    try {
        const std::int32_t count = base.Count();
        for (std::int32_t i = 1; i <= count; ++i) {
            const auto record = base.Item(i);
            if (record && record->nSendBy == loop.kind && record->nChange == 1
                && (!loop.mine || loop.mine(*record)) && loop.importOne(*record))
                (void)base.RemoveChange(record->ID, loop.kind);
            const double n = std::max<std::int32_t>(base.Count(), 1);
            if (progress && progress(loop.from + loop.share * i / n))
                return;
        }
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), loop.source);
    }
    if (progress)
        progress(loop.from + loop.share);
}

} // namespace mImportSteps
