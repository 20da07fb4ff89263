#include "platform/core/Module.h"

#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace platform {
namespace {

using Entry = const void* (*)();

struct Loaded {
    std::mutex lock;
    QHash<QString, const void*> byEntry; ///< "<path>\n<entry>": what it returned, or nullptr
};

Loaded& TheLoaded()
{
    static Loaded loaded;
    return loaded;
}

} // namespace

QString ModuleFolder()
{
    // Found from the library itself, not from the program: test binaries and programs outside
    // the install folder load the same platform library, and its modules must match it.
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || !info.dli_fname)
        return QDir(InstallDir()).filePath(QStringLiteral("lib"));
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

const void* ModuleEntry(const QString& module, const char* entry)
{
    const QString path = QDir(ModuleFolder()).filePath(module);
    const QString key = path + u'\n' + QLatin1StringView(entry);
    auto& loaded = TheLoaded();
    std::lock_guard guard(loaded.lock);
    if (auto it = loaded.byEntry.constFind(key); it != loaded.byEntry.constEnd())
        return *it;
    const void* result = nullptr;
    // Modules are never unloaded: what they made (objects, windows, fonts) lives on.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        log::Write(log::Kind::Error, 0, QStringLiteral("platform::ModuleEntry"),
            u"the module " + path + u" cannot be loaded: "
                + QString::fromLocal8Bit(why ? why : "unknown error"));
    } else if (auto function = reinterpret_cast<Entry>(::dlsym(handle, entry)); !function) {
        log::Write(log::Kind::Error, 0, QStringLiteral("platform::ModuleEntry"),
            u"the module " + path + u" has no entry point " + QLatin1StringView(entry));
    } else {
        result = function();
    }
    loaded.byEntry.insert(key, result);
    return result;
}

} // namespace platform
