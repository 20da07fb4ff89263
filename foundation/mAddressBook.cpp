#include "foundation/mAddressBook.h"

#include "foundation/mAddressBookOutlook.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"

#include <QFile>
#include <dlfcn.h>

namespace mAddressBook {

namespace {

// The library's exports: four 32-bit-sized arguments each, as a window procedure takes them.
using GetFn
    = std::int32_t (*)(std::intptr_t owner, char16_t** list, std::intptr_t single, std::intptr_t);
using FreeFn = std::int32_t (*)(char16_t* list, std::intptr_t, std::intptr_t, std::intptr_t);

// One string of the buffer up to its NUL, never past the end the library promises.
QString TakeString(const char16_t*& p)
{
    const char16_t* start = p;
    while (*p != u'\0')
        ++p;
    const QString text = QString::fromUtf16(start, p - start);
    ++p;
    return text;
}

} // namespace

bool WABGetFaxRecipients(
    platform::Hwnd owner, QList<std::pair<QString, QString>>& pairs, bool singlePick)
{
    const QString source = QStringLiteral("mWAB.WABGetFaxRecipients");
    const QString path = mCommon::GetInstallDir() + QStringLiteral("/Abookbridge.so");
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        mLogger::LogError(2, QStringLiteral("LoadLibrary"), source);
        return false;
    }
    bool answer = false;
    auto get = reinterpret_cast<GetFn>(dlsym(library, "VBWABGetFaxRecipientsW"));
    auto release = reinterpret_cast<FreeFn>(dlsym(library, "VBWABFreeFaxRecipients"));
    char16_t* buffer = nullptr;
    if (!get || !release) {
        mLogger::LogError(0, QStringLiteral("GetProcAddress"), source);
    } else if (const std::int32_t rc = get(std::intptr_t(owner), &buffer, singlePick ? 1 : 0, 0);
               rc != 0) {
        mLogger::LogError(rc, QStringLiteral("fnGet"), source);
    } else if (buffer) {
        const char16_t* p = buffer;
        for (;;) {
            QString name = TakeString(p);
            QString fax = TakeString(p);
            if (name.isEmpty() && fax.isEmpty())
                break;
            pairs.append({ std::move(name), std::move(fax) });
        }
        answer = true;
    }
    if (buffer && release)
        release(buffer, 0, 0, 0);
    dlclose(library);
    return answer;
}

bool ShowAddressBook(platform::Hwnd owner, QList<AddressBookEntry>& list, bool singlePick)
{
    const QString source = QStringLiteral("mAddressBookCommon.ShowAddressBook");
    try {
        if (mMailFuncs::IsOutlookInstalled()) {
            mLogger::LogInfo(source, QStringLiteral("outlook address book"));
            return mAddressBookOutlook::OutlookAddressBook(list, platform::com::Variant(),
                QString(), singlePick, 1, QString(), QString(), QString());
        }
        mLogger::LogInfo(source, QStringLiteral("windows address book"));
        QList<std::pair<QString, QString>> pairs;
        if (!WABGetFaxRecipients(owner, pairs, singlePick) || pairs.isEmpty())
            return false;
        list.clear();
        for (const auto& [name, fax] : pairs)
            list.append(AddressBookEntry { name, QString(), fax, 0 });
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return false;
    }
}

} // namespace mAddressBook
