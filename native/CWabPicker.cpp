#include "native/CWabPicker.h"

#include "native/CWabSession.h"
#include "outside/wab/AddrBook.h"

#include <QSet>

namespace CWabPicker {

namespace {

void Append(const wab::Entry& e, FaxRecipients* out)
{
    const QString fax = !e.businessFax.isEmpty() ? e.businessFax : e.homeFax;
    QString name = e.displayName;
    if (name.isEmpty()) {
        const bool both = !e.givenName.isEmpty() && !e.surname.isEmpty();
        name = e.givenName + (both ? QStringLiteral(" ") : QString()) + e.surname;
    }
    if (!name.isEmpty() || !fax.isEmpty())
        out->emplace_back(name, fax);
}

// Depth first; the lists being opened are the path, and one met again on it is skipped, so a
// list that holds itself ends.
void Visit(const wab::AddrBook& book, const QString& id, QSet<QString>& opening, FaxRecipients* out)
{
    const auto entry = book.OpenEntry(id);
    if (!entry)
        return;
    if (entry->objectType == wab::kMapiMailUser) {
        Append(*entry, out);
        return;
    }
    if (entry->objectType != wab::kMapiDistList || opening.contains(id))
        return;
    opening.insert(id);
    for (const QString& member : entry->members)
        Visit(book, member, opening, out);
    opening.remove(id);
}

} // namespace

std::int32_t Pick(platform::Hwnd owner, bool singlePick, FaxRecipients* recipients)
{
    recipients->clear();
    const CWabSession session;
    const wab::AddrBook* book = session.Book();
    if (!book)
        return -1;
    std::vector<QString> picked;
    if (const std::int32_t rc = book->Address(owner, singlePick, &picked); rc != 0)
        return rc;
    for (const QString& id : picked) {
        if (id.isEmpty())
            continue;
        QSet<QString> opening;
        Visit(*book, id, opening, recipients);
    }
    return 0;
}

char16_t* ToBlock(const FaxRecipients& recipients)
{
    if (recipients.empty())
        return nullptr;
    std::size_t size = 2;
    for (const auto& [name, fax] : recipients)
        size += std::size_t(name.size() + fax.size() + 2);
    auto* block = new char16_t[size];
    char16_t* p = block;
    for (const auto& [name, fax] : recipients) {
        for (const QString* text : { &name, &fax }) {
            std::copy_n(reinterpret_cast<const char16_t*>(text->utf16()), text->size(), p);
            p += text->size();
            *p++ = u'\0';
        }
    }
    *p++ = u'\0';
    *p = u'\0';
    return block;
}

} // namespace CWabPicker
