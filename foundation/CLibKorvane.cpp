#include "foundation/CLibKorvane.h"

#include "platform/core/WorldRoot.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

const QString kLibraryName = QString::fromLatin1(libkorvane::kLibrary);

} // namespace

CLibKorvane::CLibKorvane() = default;

// The library is never unloaded: windows and texts it handed out may outlive this object.
CLibKorvane::~CLibKorvane() = default;

std::expected<void*, LibKorvaneFailure> CLibKorvane::Export(const char* name)
{
    if (!m_library) {
        // The program folder first, then wherever the system looks for libraries.
        const QString local = platform::InstallDir() + u'/' + kLibraryName;
        const bool present = QFileInfo::exists(local);
        m_library = dlopen(
            QFile::encodeName(present ? local : kLibraryName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) {
            const QString reason = QString::fromLocal8Bit(dlerror());
            if (!present && reason.contains(QLatin1StringView("No such file")))
                return std::unexpected(
                    LibKorvaneFailure { 53, u"File not found: " + kLibraryName });
            return std::unexpected(LibKorvaneFailure {
                48, u"Error in loading DLL " + kLibraryName + u" (" + reason + u")" });
        }
    }
    void* function = dlsym(m_library, name);
    if (!function)
        return std::unexpected(LibKorvaneFailure { 453,
            u"Can't find DLL entry point " + QLatin1StringView(name) + u" in " + kLibraryName });
    return function;
}

LibKorvaneResult CLibKorvane::LibKorvaneInitEx(
    std::uint32_t module, const LibKorvaneInitRecord& record)
{
    m_module = module;
    auto function = Export("LibKorvaneInitEx");
    if (!function)
        return std::unexpected(function.error());
    return reinterpret_cast<libkorvane::InitExFn>(*function)(m_module, &record);
}

LibKorvaneResult CLibKorvane::LibKorvaneShowAbout()
{
    auto function = Export("LibKorvaneShowAbout");
    if (!function)
        return std::unexpected(function.error());
    return reinterpret_cast<libkorvane::ShowAboutFn>(*function)(m_module);
}

LibKorvaneResult CLibKorvane::LibKorvaneShowContextHelp(const QString& topic)
{
    auto function = Export("LibKorvaneShowContextHelp");
    if (!function)
        return std::unexpected(function.error());
    const QByteArray text = topic.toUtf8();
    return reinterpret_cast<libkorvane::ShowContextHelpFn>(*function)(
        m_module, topic.isEmpty() ? nullptr : text.constData());
}

LibKorvaneResult CLibKorvane::LibKorvaneReportProblem()
{
    auto function = Export("LibKorvaneReportProblem");
    if (!function)
        return std::unexpected(function.error());
    return reinterpret_cast<libkorvane::ReportProblemFn>(*function)(m_module);
}

CLibKorvaneWrapper& CLibKorvaneWrapper::Instance()
{
    static CLibKorvaneWrapper wrapper;
    return wrapper;
}

CLibKorvane& CLibKorvaneWrapper::Library()
{
    if (!m_library)
        m_library = std::make_unique<CLibKorvane>();
    return *m_library;
}

void CLibKorvaneWrapper::GetDefaultInitParams(LibKorvaneInitRecord& record) const
{
    record = LibKorvaneInitRecord {};
    record.size = sizeof(LibKorvaneInitRecord);
}

LibKorvaneResult CLibKorvaneWrapper::InitEx(
    std::uint32_t module, const LibKorvaneInitRecord& record)
{
    return Library().LibKorvaneInitEx(module, record);
}

LibKorvaneResult CLibKorvaneWrapper::ShowAbout()
{
    return Library().LibKorvaneShowAbout();
}

LibKorvaneResult CLibKorvaneWrapper::ShowContextHelp(const QString& topic)
{
    return Library().LibKorvaneShowContextHelp(topic);
}

LibKorvaneResult CLibKorvaneWrapper::ReportProblem()
{
    return Library().LibKorvaneReportProblem();
}
