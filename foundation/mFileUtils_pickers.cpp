// The two standard pickers of mFileUtils, over the dialog service that tests script.
#include "foundation/mFileUtils.h"
#include "platform/forms/Dialogs.h"

namespace mFileUtils {

bool BrowseForFolder(QString& path, platform::Hwnd owner)
{
    const std::optional<QString> chosen
        = platform::forms::Dialogs().BrowseForFolder({ path, owner });
    if (!chosen || chosen->isEmpty())
        return false;
    path = *chosen;
    return true;
}

bool ShowOpenFileDialog(QString& filePath, QString& fileTitle, platform::Hwnd owner,
    const QString& filter, const QString& dialogTitle, const QString& allFilesDescription,
    bool hideReadOnly)
{
    platform::forms::OpenFileRequest request;
    request.initialPath = filePath;
    request.owner = owner;
    request.filter = filter.isEmpty()
        ? allFilesDescription + QChar(0) + QStringLiteral("*.*") + QChar(0) + QChar(0)
        : filter;
    request.title = dialogTitle;
    request.hideReadOnly = hideReadOnly;
    const std::optional<QString> chosen = platform::forms::Dialogs().OpenFile(request);
    if (!chosen || chosen->isEmpty())
        return false;
    filePath = *chosen;
    fileTitle = GetFileName(*chosen);
    return true;
}

} // namespace mFileUtils
