#include "foundation/mAddressBookOutlook.h"

#include "foundation/CLang.h"
#include "foundation/ComCall.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"

#include <QSet>

namespace mAddressBookOutlook {

using comcall::Call;
using comcall::Get;
using comcall::GetObj;
using platform::com::DispatchPtr;
using platform::com::Variant;

namespace {

constexpr std::int32_t kPrAddrtype = 0x3002001E;
constexpr std::int32_t kPrBusinessFaxNumber = 0x3A24001E;
constexpr std::int32_t kPrHomeFaxNumber = 0x3A25001E;
constexpr std::int32_t kPrPrimaryFaxNumber = 0x3A23001E;
constexpr std::int32_t kPrSmtpAddress = 0x39FE001E;

QString Field(const DispatchPtr& entry, std::int32_t tag)
{
    return Get(entry, QStringLiteral("Fields"), { tag }).ToText().value_or(QString());
}

QString Text(const DispatchPtr& entry, const char* name)
{
    return Get(entry, QString::fromLatin1(name)).ToText().value_or(QString());
}

// A list that holds itself, directly or through another list, is opened up once: the lists
// being opened are the path to the entry, and one met again on it is skipped.
void Extract(const DispatchPtr& entry, QList<AddressBookEntry>& list, std::int32_t type,
    QSet<QString>& openedLists)
{
    qsizetype appended = -1;
    try {
        const DispatchPtr members = GetObj(entry, QStringLiteral("Members"));
        if (members) {
            const QString id = Text(entry, "EntryID");
            if (openedLists.contains(id))
                return;
            openedLists.insert(id);
            const std::int32_t count = Get(members, QStringLiteral("Count")).ToInt32().value_or(0);
            for (std::int32_t i = 1; i <= count; ++i)
                Extract(GetObj(members, QStringLiteral("Item"), { i }), list, type, openedLists);
            openedLists.remove(id);
            return;
        }
        list.append(AddressBookEntry {});
        appended = list.size() - 1;
        list[appended].Name = Text(entry, "Name").trimmed();
        const QString addrType = Field(entry, kPrAddrtype);
        if (addrType != u"EX") {
            QString fax = Field(entry, kPrBusinessFaxNumber);
            if (fax.isEmpty())
                fax = Field(entry, kPrHomeFaxNumber);
            if (fax.isEmpty())
                fax = Field(entry, kPrPrimaryFaxNumber);
            list[appended].Fax = fax.trimmed();
            if (addrType != u"FAX")
                list[appended].Email = Text(entry, "Address").trimmed();
        } else {
            list[appended].Email = Field(entry, kPrSmtpAddress).trimmed();
        }
        list[appended].RecipientType = type;
    } catch (const comcall::ComCallFailed& failed) {
        mLogger::LogError(
            failed.code, failed.description, QStringLiteral("mAddressBook.ExtractMails"));
    }
}

} // namespace

void ExtractMails(
    const DispatchPtr& entry, QList<AddressBookEntry>& list, std::int32_t recipientType)
{
    QSet<QString> openedLists;
    Extract(entry, list, recipientType, openedLists);
}

bool OutlookAddressBook(QList<AddressBookEntry>& list, const Variant& initial, const QString& title,
    bool oneAddress, std::int32_t recipientLists, const QString& toLabel, const QString& ccLabel,
    const QString& bccLabel)
{
    const QString source = QStringLiteral("mAddressBook.OutlookAddressBook");
    list.clear();
    try {
        auto utils = platform::com::CreateObject(QStringLiteral("Redemption.MapiUtils"));
        if (!utils)
            throw comcall::ComCallFailed { utils.error().code, utils.error().description };
        DispatchPtr recipients;
        bool picked = false;
        std::vector<Variant> args { initial,
            title.isEmpty() ? Lang().Item(QStringLiteral("LID_ADDRESSBOOK_TITLE")) : title,
            oneAddress, Variant(), recipientLists,
            toLabel.isEmpty() ? Lang().Item(QStringLiteral("LID_ADDRESSBOOK_LBL_TO")) : toLabel,
            ccLabel.isEmpty() ? Variant() : Variant(ccLabel),
            bccLabel.isEmpty() ? Variant() : Variant(bccLabel), Variant() };
        auto result = (*utils)->InvokeByName(
            QStringLiteral("AddressBook"), platform::com::InvokeKind::Method, args);
        if (result) {
            recipients = result->ToObject();
            picked = recipients != nullptr;
        } else {
            mLogger::LogError(result.error().code, result.error().description,
                source + QStringLiteral(".MapiUtils.AddressBook"));
        }
        if (!picked)
            return false;
        const std::int32_t count = Get(recipients, QStringLiteral("Count")).ToInt32().value_or(0);
        if (count == 0) {
            mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_CHOOSE_CONTACT_PROMPT")),
                platform::forms::kMbOk, Lang().Item(QStringLiteral("LID_CHOOSE_CONTACT_TITLE")), 0);
            return true;
        }
        for (std::int32_t i = 1; i <= count; ++i) {
            const DispatchPtr item = GetObj(recipients, QStringLiteral("Item"), { i });
            ExtractMails(GetObj(item, QStringLiteral("AddressEntry")), list,
                Get(item, QStringLiteral("Type")).ToInt32().value_or(0));
        }
        return true;
    } catch (const comcall::ComCallFailed& failed) {
        mLogger::LogError(failed.code, failed.description, source);
    }
    return false;
}

} // namespace mAddressBookOutlook
