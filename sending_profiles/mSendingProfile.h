#pragma once

#include "main_services/mFaxCommon.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

/// A named, stored set of sending defaults. The value names and types of its registry subkey
/// are read by the desktop program too and must not change.
struct SendingProfile {
    QString Key;
    std::int32_t NumRuns = 0;
    double LastRun = 0; ///< days since 30 December 1899, the fraction being the time of day
    QString ProfileName;
    bool IsDefault = false;
    std::int32_t Priority = 1; ///< 0 low, 1 normal, 2 high
    std::int32_t SendBy = 0; ///< a mFaxCommon::SendBy code
    QString MSFaxServer;
    std::int32_t EFaxProvider = 0;
    std::int32_t DefCoverpageType = 0; ///< 0 none, 1 a cover page file, 2 the virtual cover page
    QString DefCoverpageFile;
    UserInfo SenderInformation;
    bool PrintOutcomes = false;
    QString PrinterName;
    bool UlimitedPages = true;
    std::int32_t MaxPages = 25;
    QString AccountKey;
    std::int32_t Schedule = 0; ///< 0 now, 1 at a time, 2 in the discount period
    std::int32_t Quality = 0; ///< 0 normal, 1 draft

    bool operator==(const SendingProfile&) const = default;
};

/// The cover page, subject and note of the last fax.
struct CoverChoice {
    bool ResetAfterSend = true;
    std::int32_t CoverpageType = 0;
    QString CoverpageFile;
    QString Subject;
    QString Note;

    bool operator==(const CoverChoice&) const = default;
};

/// The current user's sending profiles (HKEY_CURRENT_USER "...\SendingProfiles", one subkey a
/// profile) and the last cover choice ("...\CovepageData"). Lists are 0-based.
namespace mSendingProfile {

/// The profiles in the user's order (stored order first, then the rest as enumerated);
/// profiles that do not load are left out. True also when there is none; false (logged) with
/// an empty list when the store cannot be enumerated.
bool LoadSendingProfiles(QList<SendingProfile>& list);
/// Replaces the whole stored set by the list in one registry transaction: a reader, and a
/// crash half-way, see the old set or the new one, never a part. The order values stay.
/// False (logged, nothing changed) when it cannot be written or a key is unusable.
bool SaveSendingProfiles(const QList<SendingProfile>& list);
/// Writes the keys as the order values "1", "2" ...; ends a longer old order.
void SaveSendingProfilesOrder(const QStringList& keys);
/// Reads one profile; false when its subkey cannot be read (the record then keeps all but
/// Key and IsDefault).
bool LoadSendingProfile(SendingProfile& profile, const QString& key);
/// Writes one profile whole (and "DefaultProfile" when it is the default); false (logged) when
/// it cannot be written or its key is empty or holds a "\".
bool SaveSendingProfile(const SendingProfile& profile);
/// Sets only "AccountKey" of a stored profile; a profile that does not exist is not created.
void SaveSendingProfileIFAccount(const QString& key, const QString& accountKey);
/// Counts one send with a stored profile (NumRuns + 1, LastRun now); a profile that does not
/// exist is not created.
void UpdateProfileUsage(const QString& key);

/// "DefaultProfile" when the subkey it names exists, else "".
QString GetDefaultProfileKey();
void ClearDefaultProfile();
/// The default profile; when there is none usable the first stored profile becomes the
/// default (and is saved as such). False only when no profile can be had.
bool GetDefaultSendingProfile(SendingProfile& profile);
bool HasDefaultSendingProfile();
std::int32_t GetSendingProfilesCount();
/// A proposed name for a new profile of the transport; "" (logged) for an unknown transport.
QString GetProfileAutoname(std::int32_t sendBy);

/// A new profile with the installed phone transport and the default sender; a default one
/// also takes the last cover page choice.
void NewSendingProfile(SendingProfile& profile, bool asDefault);
/// Eight digits 0 to 8, "-", the local date and time as yyyyMMddhhmmss.
QString NewProfileKey();
void CopySendingProfile(SendingProfile& dest, const SendingProfile& src);
/// Appends a copy; a default one makes every other entry not default.
void AddSendingProfile(QList<SendingProfile>& list, const SendingProfile& profile);
/// Removes the entry at index; false (error 13, list unchanged) for an index outside the list.
[[nodiscard]] bool RemoveSendingProfile(QList<SendingProfile>& list, qsizetype index);
/// The first index whose Key equals key exactly; -1 when none.
qsizetype FindSendingProfile(const QList<SendingProfile>& list, const QString& key);
/// Makes the entry with the key the only default; false (and no default) when none has it.
bool SetDefaultSendingProfile(QList<SendingProfile>& list, const QString& key);

/// The last cover choice, with the given type and file where none is stored.
void LoadCoverpageData(CoverChoice& choice, std::int32_t defaultType, const QString& defaultFile);
void SaveCoverpageData(const CoverChoice& choice);
/// Forgets cover page, subject and note; keeps "_ResetAfterSend".
void ResetCoverpageData();

/// Local date and time as the stored date number, and back.
double ToOleDate(const QDateTime& time);
QDateTime FromOleDate(double date);

} // namespace mSendingProfile
