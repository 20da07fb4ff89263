// The hive report's message box, in a file of its own: a program without windows links
// HiveReport.cpp alone and so none of the forms.
#include "foundation/CLang.h"
#include "foundation/HiveReport.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"

namespace hivereport {

namespace {

void ShowHiveFailure(
    const QString& userSection, const QString& path, std::int32_t error, const QString& detail)
{
    CLang& lang = Lang();
    if (lang.FileName().isEmpty())
        lang.Init(platform::InstallDir() + QStringLiteral("/English.lng"), userSection);
    mSetWindowStyle::MsgBoxEx(
        lang.Item(error == platform::kErrorDiskFull ? QStringLiteral("LID_REGISTRY_HIVE_NO_ROOM")
                                                    : QStringLiteral("LID_REGISTRY_HIVE_DAMAGED"),
            path, detail),
        platform::forms::kMbOk | platform::forms::kMbIconCritical, QString(), 0);
}

} // namespace

void Install(const QString& userSection)
{
    InstallWith(userSection, &ShowHiveFailure);
}

} // namespace hivereport
