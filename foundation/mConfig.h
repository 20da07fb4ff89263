#pragma once

#include <QString>
#include <cstdint>

/// The general settings of incoming-fax handling, stored under HKEY_CURRENT_USER
/// "Software\Korvane\QvilOffice" (the event sounds may also be preset under HKEY_LOCAL_MACHINE).
/// Every call opens the key, reads or writes one value set and closes it; nothing is cached.
/// Readers never fail: a missing key or value gives the documented default and is never
/// written back. Setters give false when the store refused the write (a value may then be
/// left as it was).
namespace mConfig {

/// Defaults: off, "", unlimited, 25. An empty printer turns it off; 0 or fewer pages turn
/// unlimited on.
void GetAutoprintIncoming(bool& enabled, QString& printer, bool& unlimited, std::int32_t& maxPages);
bool SetAutoprintIncoming(
    bool enabled, const QString& printer, bool unlimited, std::int32_t maxPages);

/// The disk folder for received (sent) faxes, created with its parents when missing; the
/// default folder when none is stored. "" when there is no documents folder to default to.
QString GetFaxInboxPath();
QString GetFaxSentPath();
/// An empty path is refused with an error line; otherwise stores it and creates the folder.
void SetFaxInboxPath(const QString& path);
void SetFaxSentPath(const QString& path);

/// "QvilOffice" in the documents folder, its "Inbox" and "SentItems"; with create, made when
/// missing. "" when there is no documents folder.
QString GetDefaultFaxFolder(bool create);
QString GetDefaultInboxPath(bool create);
QString GetDefaultSentPath(bool create);

/// The Outlook folder paths as stored; "" when missing.
QString GetOtlkInboxPath();
QString GetOtlkSentPath();
void SetOtlkInboxPath(const QString& path);
void SetOtlkSentPath(const QString& path);

/// On unless switched off; the Outlook switch is always off without Outlook.
bool GetImport2OutlookEnabled();
bool GetImport2DiskEnabled();
/// Without Outlook the Outlook switch is stored off whatever is passed.
bool SetImport2OutlookEnabled(bool enabled);
bool SetImport2DiskEnabled(bool enabled);

/// Minutes, always above 0: 30 when missing or not above 0.
std::int32_t GetAutoImportInterval();
/// Stores the number as passed.
bool SetAutoImportInterval(std::int32_t minutes);

/// The event sounds by index 1 to 6. Per-user value first, then the machine's preset; off and
/// "" when the per-user key is missing.
bool GetFaxSoundEnabled(int index);
QString GetFaxSoundWav(int index);
bool SetFaxSoundEnabled(int index, bool enabled);
bool SetFaxSoundWav(int index, const QString& path);
/// "Sending", "Sent", "SentFailed", "Receiving", "Recived", "RecivedFailed" for 1 to 6; any other
/// index logs "Assert failed" and gives "".
QString GetFaxSoundName(int index);

} // namespace mConfig
