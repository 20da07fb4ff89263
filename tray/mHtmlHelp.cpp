#include "tray/mHtmlHelp.h"

#include "foundation/CLibKorvane.h"
#include "foundation/mLogger.h"

#include <QCoreApplication>
#include <QDir>

namespace mHtmlHelp {

namespace {

const QString kHtmlHelpSource = QStringLiteral("mHtmlHelp.ShowContextHelp");

// The support library shows the help; it is handed this program's record once.
LibKorvaneResult InitOnce()
{
    static LibKorvaneResult result = [] {
        CLibKorvaneWrapper& library = CLibKorvaneWrapper::Instance();
        LibKorvaneInitRecord record;
        library.GetDefaultInitParams(record);
        const QString folder = QDir::currentPath();
        LibKorvaneResult r = library.InitEx(
            static_cast<std::uint32_t>(QCoreApplication::applicationPid()), record);
        // The library may change the current folder.
        QDir::setCurrent(folder);
        return r;
    }();
    return result;
}

} // namespace

void ShowContextHelp(const QString& topic, platform::Hwnd, const QString& windowName)
{
    LibKorvaneResult result = InitOnce();
    if (result && *result == 0)
        result = CLibKorvaneWrapper::Instance().ShowContextHelp(topic);
    if (!result)
        mLogger::LogError(result.error().number, result.error().description, kHtmlHelpSource,
            topic + u'>' + windowName);
    else if (*result != 0)
        mLogger::LogError(*result, QStringLiteral("the help cannot be shown"), kHtmlHelpSource,
            topic + u'>' + windowName);
}

} // namespace mHtmlHelp
