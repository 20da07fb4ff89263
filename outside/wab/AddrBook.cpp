#include "outside/wab/AddrBook.h"

#include "outside/outlook/PickerDialog.h"
#include "outside/outlook/VCard.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFileInfo>

namespace wab {

QString AddressBookFolder()
{
    return platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/wab");
}

namespace {

class VCardAddrBook final : public AddrBook {
public:
    std::int32_t Address(
        platform::Hwnd owner, bool singlePick, std::vector<QString>* picked) const override;
    std::optional<Entry> OpenEntry(const QString& entryId) const override;
    void Release() override { delete this; }

    std::vector<Entry> m_entries;
};

} // namespace

AddrBook* OpenVCardAddrBook()
{
    const QString folder = AddressBookFolder();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isReadable())
        return nullptr;
    auto* book = new VCardAddrBook();
    const auto cards = outlook::ReadVCardFolder(folder);
    for (const outlook::VCardEntry& card : cards) {
        Entry e;
        e.entryId = card.uid;
        e.objectType = card.isList ? kMapiDistList : kMapiMailUser;
        // The name parts stay apart, as the book keeps them: its reader composes a name from
        // them only where the card has no display name.
        e.displayName = card.fullName;
        e.givenName = card.givenName;
        e.surname = card.surname;
        e.businessFax = card.businessFax;
        e.homeFax = card.homeFax;
        for (QString member : card.members) {
            if (member.startsWith(u"urn:uuid:", Qt::CaseInsensitive))
                member = member.mid(9);
            e.members << member;
        }
        book->m_entries.push_back(std::move(e));
    }
    return book;
}

std::int32_t VCardAddrBook::Address(
    platform::Hwnd, bool singlePick, std::vector<QString>* picked) const
{
    QStringList names;
    for (const Entry& e : m_entries) {
        const bool both = !e.givenName.isEmpty() && !e.surname.isEmpty();
        names << (e.displayName.isEmpty()
                ? e.givenName + (both ? QStringLiteral(" ") : QString()) + e.surname
                : e.displayName);
    }
    const auto chosen = outlook::PickEntries(names, QString(), singlePick, QString());
    if (!chosen)
        return kMapiEUserCancel;
    picked->clear();
    for (const std::size_t i : *chosen)
        picked->push_back(m_entries[i].entryId);
    return 0;
}

std::optional<Entry> VCardAddrBook::OpenEntry(const QString& entryId) const
{
    for (const Entry& e : m_entries) {
        if (e.entryId == entryId)
            return e;
    }
    return std::nullopt;
}

} // namespace wab
