#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <QStringList>

/// The Send To drop handler of the file type ".Shellmenu": the file manager (QvilSendTo) hands
/// it the chosen files and folders, it keeps those Windows knows how to print, writes their
/// paths into a list file and starts the main program's new-fax wizard on that list. The chosen
/// files it leaves out (of no printable type, or gone) are named in one message before.
namespace sendto {

inline const QString kSendToClsid = QStringLiteral("{1381D17D-EDBF-4332-BDC0-63CEB2DF2F8D}");
inline const QString kSendToProgId = QStringLiteral("Shellmenu.SendToShlExt.1");
inline const QString kSendToExtension = QStringLiteral(".Shellmenu");
/// The clipboard format of a dropped file list (CF_HDROP): GetData(15) answers the paths.
constexpr std::int32_t kCfHdrop = 15;
constexpr std::int32_t kDropEffectNone = 0;
constexpr std::int32_t kDropEffectCopy = 1;

/// A new SendToShlExt object (IPersistFile and IDropTarget by name).
platform::com::DispatchPtr MakeSendToShlExt();
/// The objects of the module still alive.
int LiveSendToObjects();

/// The text from the last "." of the path to its end; "" when there is none.
QString FindExtension(const QString& path);
/// True when the extension's class (its default value, a REG_SZ) has "Shell\<verb>"; a class's
/// "CurVer" is not followed. No length is cut.
bool HasShellVerb(const QString& extension, const QString& verb);
/// Appends the path when it is a printable file, or a folder's printable files (sub-folders
/// not entered) in name order; a path that does not exist adds nothing. The files it does not
/// take (the path, or the folder's files) go to left, in the same order.
void CollectPrintableFiles(const QString& path, QStringList& list, QStringList& left);

/// DllRegisterServer: the approval value, the printers probe, then the class keys with the
/// module's path; E_ACCESSDENIED when one of the first three fails (nothing registered).
platform::com::HResult SendToRegisterServer(const QString& modulePath);
/// DllUnregisterServer: the approval value and the class keys (never "CLSID" itself).
platform::com::HResult SendToUnregisterServer();

} // namespace sendto
