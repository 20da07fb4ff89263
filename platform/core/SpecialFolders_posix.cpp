/*
 * Maps each special folder to its world-root counterpart and gives the path only if a folder is
 * really there.
 */
#include "platform/core/SpecialFolders.h"

#include "platform/core/WorldRoot.h"

#include <QFileInfo>

namespace platform {

QString SpecialFolderPath(SpecialFolder folder)
{
    // This value also stands for a number outside the enumeration, which no case would match.
    RootFolder rootFolder = RootFolder::AppData;
    switch (folder) {
    case SpecialFolder::AppData:
        rootFolder = RootFolder::AppData;
        break;
    case SpecialFolder::CommonAppData:
        rootFolder = RootFolder::CommonAppData;
        break;
    case SpecialFolder::Personal:
        rootFolder = RootFolder::Documents;
        break;
    case SpecialFolder::System:
        rootFolder = RootFolder::System;
        break;
    case SpecialFolder::Temp:
        rootFolder = RootFolder::Temp;
        break;
    case SpecialFolder::SendTo:
        rootFolder = RootFolder::SendTo;
        break;
    }
    const QString path = RootFolderPath(rootFolder);
    // A missing path or a plain file gives the empty string; a link to a folder passes.
    return QFileInfo(path).isDir() ? path : QString();
}

} // namespace platform
