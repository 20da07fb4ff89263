#pragma once

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

class CBase;
struct CBaseItem;

/// The steps every source of the import run shares: bringing a source's list into the fax
/// record base, and the loop that imports the changed records of one kind.
namespace mImportSteps {

/// The user's sender identity and the forwarding switch, as the run holds them.
struct Identity {
    QString ownName;
    QString ownFaxNumber;
    bool fwdEnabled = false;
};

/// One update of the base from a source's lists.
class BaseUpdate {
public:
    BaseUpdate(CBase& base, std::int32_t kind, QString source);

    /// Records an id the base does not know, as changed, with the folder, user name and fixed
    /// mark given; an id listed twice in this update is recorded once. False, logged, when the
    /// base could not be read or the record not written: the update is to end there, and
    /// Sweep then removes nothing.
    [[nodiscard]] bool Note(
        const QString& id, std::int32_t folder, const QString& username, std::int32_t fixed);
    /// Removes the records of the kind (those mine accepts, all when it is empty) whose id was
    /// not noted. Does nothing after a failed Note.
    void Sweep(const std::function<bool(const CBaseItem&)>& mine = {});
    /// Whether a new fax was recorded.
    bool Found() const { return m_found; }
    bool Failed() const { return m_failed; }

private:
    CBase& m_base;
    std::int32_t m_kind;
    QString m_source;
    QSet<QString> m_listed;
    bool m_found = false;
    bool m_failed = false;
};

/// Called after each record with the percent of the stage; true asks to stop.
using ReportProgress = std::function<bool(double percent)>;

/// What one import loop walks and reports.
struct ImportLoop {
    std::int32_t kind = 0;
    /// Which records of the kind belong to this source; all when empty.
    std::function<bool(const CBaseItem&)> mine;
    /// Imports one changed record; true when the fax is done.
    std::function<bool(const CBaseItem&)> importOne;
    /// The stage's percent before the first record and its share of the stage.
    double from = 0;
    double share = 100;
    QString source;
};

/// Imports every changed record the loop takes, clearing its change when it is done; a fax
/// whose import failed stays changed for the next run. Reports from + share * i / n after
/// record i and from + share at the end; a cancel request returns at once. A failure inside
/// the loop is logged and ends it.
void ImportChanged(CBase& base, const ImportLoop& loop, const ReportProgress& progress);

} // namespace mImportSteps
