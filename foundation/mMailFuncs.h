#pragma once

#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

/// The program's connection to the mail store, reached through the mail library's object model
/// by ProgID, and the fax items it writes there. Nothing here throws; failures are logged as
/// each function says and give its neutral result.
namespace mMailFuncs {

using platform::com::DispatchPtr;

/// The default folder kinds the suite passes.
constexpr std::int32_t kOutbox = 4;
constexpr std::int32_t kSentItems = 5;
constexpr std::int32_t kInbox = 6;

/// The major version of the installed Outlook: the digits after the last "." of the default
/// value of HKEY_CLASSES_ROOT "Outlook.Application\CurVer"; -1 when the key, the value or the
/// number is missing. A version above 8 is read once per process (per world root); any other
/// answer is read anew at each call, so a mail program set up while the program runs is seen
/// at once. Never fails.
int GetOutlookVersion();
/// The same version read anew at each call, for a program that runs on while the mail program
/// is set up or taken away.
int ReadOutlookVersion();

/// True when GetOutlookVersion() is above 8.
bool IsOutlookInstalled();

/// The thread's session, created by ProgID and logged on at the first call; the same object
/// afterwards. nullptr after a failure, which is logged under "mMailFunc.GetRDOSession"; the
/// next call tries again from the start.
DispatchPtr GetRDOSession();
/// Why the thread's last GetRDOSession gave nullptr, as the log has it ("" when it gave a
/// session, or the failure said nothing).
QString RDOSessionFailure();
/// Drops the thread's cached session; safe to call without one.
void ReleaseRDOSession();

/// The folder of a path ("\\Store\Folder\Sub", "/" for "\", the leading "\\" optional),
/// creating missing folders below an existing store; the default folder of defaultKind when
/// the path is empty or cannot be resolved; nullptr when even that fails. Empty parts of the
/// path (doubled or trailing separators) are skipped.
DispatchPtr GetImportToFolder(const QString& fullPath, std::int32_t defaultKind);

/// True when the folder holds an item whose FaxID equals faxId. Failures (also a missing
/// folder) are logged under "mMailFunc.OutlookFaxExists" and give false.
bool OutlookFaxExists(const DispatchPtr& folder, const QString& faxId);

/// The text after the last "." of path; the whole text when there is none.
QString GetExtension(const QString& path);

/// The forwarding rules as the fax items see them: true and the e-mail addresses of every
/// matching rule's recipients (in rule order, repeats kept) when forwarding is on and a rule
/// matches senderNumber.
using ForwardRecipients = std::function<bool(
    const QString& senderNumber, const QString& senderId, QStringList* emails)>;
/// The import subsystem hands in its rules at start-up; without them nothing is forwarded.
void SetForwardRecipients(ForwardRecipients rules);

/// The name a received fax's image is known by: "Fax from <sender> <date>.tif", the sender
/// its station id (or its number when the id names nobody); "Fax <date>.tif" without either.
QString ReceivedFaxFileName(
    const QString& senderId, const QString& senderNumber, const QDateTime& received);

/// Writes the item of a received fax into folder: the preview picture first, then the fax
/// images in order, FaxID, the times (faxTime is local; an invalid time means now), the
/// owner and sender addresses; forwards it when forward is set and the rules yield at least
/// one address. False after any failure, logged under "mMailFunc.GenerateOutlookReceivedFax";
/// what was saved before the failure stays.
bool GenerateOutlookReceivedFax(const DispatchPtr& folder, const QString& faxId,
    const QStringList& files, const QString& subject, const QDateTime& faxTime,
    const QString& ownName, const QString& ownNumber, const QString& senderId,
    const QString& senderNumber, bool forward);

/// Writes the item of a sent fax; recipientNames and recipientNumbers are parallel. False
/// after any failure, logged under "mMailFunc.GenerateOutlookSentFax".
bool GenerateOutlookSentFax(const DispatchPtr& folder, const QString& faxId,
    const QStringList& files, const QString& subject, const QDateTime& faxTime,
    const QStringList& recipientNames, const QStringList& recipientNumbers, const QString& ownName,
    const QString& ownNumber, std::int32_t importance);

/// Adds the inline preview of the fax image's first page to an unsaved item: the picture as
/// its first attachment, the hide-attachment flag and the HTML body. Never fails the caller:
/// a missing image or a conversion that gives no picture only costs the preview (logged
/// under "mMailFunc::GenerateFaxHtmlBody").
void GenerateFaxHtmlBody(const DispatchPtr& item, const QString& tiffPath);

/// Removes the preview folders that filing processes which ended (killed ones too) left in the
/// user's temporary folder, with the files the preview writes; a folder in use, or one holding
/// anything else, stays. The folders removed.
QStringList RemoveLeftPreviewFolders();

} // namespace mMailFuncs
