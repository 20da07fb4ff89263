#pragma once

#include "platform/core/Types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <utility>

/// The sender information: eleven texts, each stored as a string value of the same name.
struct UserInfo {
    QString Address;
    QString BillingCode;
    QString Company;
    QString Department;
    QString MailBox;
    QString FaxNumber;
    QString FullName;
    QString HomePhone;
    QString Title;
    QString Office;
    QString OfficePhone;

    bool operator==(const UserInfo&) const = default;
};

/// What every fax path of the main program needs: the phone transport, display texts, the
/// sender information stores, the last desktop fax and recipients, and international numbers.
namespace mFaxCommon {

/// Transport codes as `SendBy` uses them.
enum SendBy : std::int32_t {
    kSendByMsfax = 0,
    kSendByEFax = 2,
    kSendByInterfax = 3,
    kSendByTelvox = 4,
};

/// 4 when the machine value "!PhoneFaxAPI" is "TELVOX" in any case, else 0; read at each call.
std::int32_t GetDefaultPhoneFax();

/// Display texts from the language file; a code outside the table is logged and gives "".
/// schedule: 0 now, 1 at a time (time given or not), 2 discount period.
QString FaxSchedule2Str(std::int32_t schedule, const QDateTime& time = {});
/// quality: 0 normal, 1 draft.
QString FaxQuality2Str(std::int32_t quality);
/// transport: a SendBy code; provider: the e-mail-to-fax provider for transport 2.
QString EFaxServer2Str(std::int32_t transport, std::int32_t provider = 0);
/// priority: 0 low, 1 normal, 2 high.
QString EFaxPriority2Str(std::int32_t priority);

/// Records the fax just sent for the desktop program to offer again, and its first recipient
/// among the last ten. Lists are 1-based; recipients are counted by the numbers, and a missing
/// name is "". Page files of the temporary folder are copied to the spool temp folder so they
/// outlive the run.
void SaveLastFax(const QStringList& names, const QStringList& numbers, const QStringList& files,
    std::int32_t coverpageType, const QString& coverpageFile, const QString& subject,
    const QString& note);

/// The eleven value names of a sender information store, in the order they are written, with
/// the field each holds.
const std::array<std::pair<const char*, QString UserInfo::*>, 11>& UserInfoValueNames();
/// Read or write the eleven values under a key of HKEY_CURRENT_USER. Load leaves the record
/// as it was when the key cannot be opened.
bool LoadUserInfo(UserInfo& info, const QString& keyPath);
bool SaveUserInfo(const UserInfo& info, const QString& keyPath);
/// The same on the default sender store of the current phone transport.
bool LoadDefaultUserInfo(UserInfo& info);
bool SaveDefaultUserInfo(const UserInfo& info);
void CopyUserInfo(UserInfo& target, const UserInfo& source);
bool IsEqualUserInfo(const UserInfo& a, const UserInfo& b);

/// Puts one recipient at the head of the last ten (numbers unique without regard to case). An
/// empty number, or one longer than a phone network carries, is not kept, and stored numbers
/// of that length are dropped.
void SaveLastFax_SaveLastRecipient(const QString& number, const QString& name);
/// Asks the desktop program to reset itself ("ResetQvilDesktop" = 1).
void RequestDesktopReset();

// International numbers.

/// True when the number's first dialled character is a "+" (faxnumber::LeadingPlus: "(+49) 30"
/// too) or the trimmed number starts with the country's international call prefix.
bool IsInternationalNumber(const QString& number);
/// The number in international notation where the rules allow it (US numbers of 10 digits, or
/// 11 starting with 1, get "+1" or "+"); converted tells whether the result is international.
/// An international number loses the trunk digit "(0)" right after its country code
/// (faxnumber::WithoutTrunkZero: "+44 (0)20 7946 0000" is "+44 20 7946 0000"), except where the
/// country dials that 0 from abroad ("+39 (0)6 6988 0000" is "+39 06 6988 0000").
QString Convert2InternationalNotation(const QString& number, bool& converted);
/// The trimmed number without the "+" of faxnumber::LeadingPlus, else without the leading call
/// prefix, and then with the "(0)" right after the country code read as the dialling reads it;
/// the trimmed number when it has neither.
QString StripInternationalPrefix(const QString& number);
/// The trimmed number as it is dialled: the "+" the number check reads as its first dialled
/// character (faxnumber::LeadingPlus) replaced in place by the call prefix. "+44 20" from the
/// United States is "01144 20", the prefix and the country code one group; "(+44) 20" is
/// "(01144) 20". From a location of the North American numbering plan (its own country code is
/// 1), a number of the country code 1 is dialled in the national form its lines complete: the
/// "+" goes ("+1 (617) 555-0100" is "1 (617) 555-0100"), or the call prefix and the blanks
/// after it ("011 1 617" is "1 617"); from elsewhere "+1 617" is "001 617". Any other location
/// whose trunk prefix "TrunkPrefixes.ini" of the install folder knows dials a number of its own
/// country code in the national form too: the trunk prefix, then the number after the code
/// ("+44 20 7946 0000" and "0044 20 7946 0000" from the United Kingdom are "020 7946 0000",
/// "+39 06 6988" from Italy is "06 6988", "+7 495 123" from Russia is "8 495 123"); one that
/// would then start with the call prefix ("+44 020 ...") keeps it. The trunk digit "(0)" right
/// after the country code is not dialled, also where the number is written with the call
/// prefix: "+44 (0)20 7946" from the United States is "01144 20 7946"; Italy's, San Marino's
/// and the Vatican's 0 is ("+39 (0)6" is "01139 06"). A number without that "+" or the call
/// prefix comes back trimmed.
QString PlusToCallPrefix(const QString& number);
/// What the transports dial for a number the check accepts (faxnumber::IsFaxNumber): the
/// characters of PlusToCallPrefix without its separators, a pause "p" or "P" as ",". Two
/// numbers reach the same fax machine when these are equal: "555-0102" and "5550102", or
/// "+49 30 1234" and "0049 30 1234" where the call prefix is "00", and in Germany "030 1234"
/// too. Logs nothing. A number the check refuses comes back as it is.
QString DialledNumber(const QString& number);
/// False when the store refused it.
bool SetCountryISO3166(const QString& code);
/// The chosen country, else the locale's (then fromSystem is set true; left alone otherwise).
QString GetCountryISO3166(bool& fromSystem);
QString GetSystemCountryName();
/// The chosen country's international call prefix from "InternationalCallPrefixes.ini";
/// never empty ("00" when nothing better is known). Cached per process, country and file time.
QString GetInternationalCallPrefix();

/// Locale items the suite asks for.
enum LocaleItem : std::int32_t {
    kLocaleSEngCountry = 0x1002,
    kLocaleSIso3166CtryName = 0x5A,
};
/// The text of a locale item of a locale name ("" for the user's default locale: for telephone
/// numbers that is the locale of $LC_ALL, else $LC_TELEPHONE, else $LANG, else the system's);
/// "" when the locale has none.
QString GetLocaleText(std::int32_t item, const QString& locale = {});
/// A country "InternationalCallPrefixes.ini" knows, written as the file writes it, for a code
/// in any case; "" for a code it does not know (and for "00", its entry for the others).
QString KnownLocation(const QString& code);
/// The country's name in "InternationalCallPrefixes.ini"; "" when it has none.
QString LocationName(const QString& code);

// Text commands to the companion windows (see WmCopyDataCommand.h).

/// Sends the text to the tray's hidden window when it exists and waits until it was handled
/// (within the window layer's bound; a receiver that does not answer in time is logged). True
/// when the window was found, whatever the receiver did with the text; false when it was not
/// found or the text cannot be sent at all (logged).
bool NotifyFaxConsole(const QString& text);
/// Makes sure the tray runs (starting "Watchpost.exe" when its mutex is missing, and again when
/// the tray that held it ended without showing its window, a few times at most), waits up to
/// 20 s for its window, then sends the text; an empty text only starts the tray. A tray that
/// does not come up leaves the text unsent, with one log line.
void RunAndNotifyFaxConsole(const QString& text);
/// The same as NotifyFaxConsole for the desktop program's window.
bool NotifyZedOvizeza(const QString& text);
/// Sends the text to a companion window its caller found (the tray's, the desktop program's,
/// the mail program's) and waits for the receiver at most 10 s. One that does not answer in
/// that time (stopped, or hung) still gets the text, and every later one without a wait; it is
/// named once a process, in the log under source and in a line on standard error, in the words
/// of notAnswered, whose "%1" is the wait in seconds. The window layer's code: 0, 1460 for no
/// answer in time, 1400 for a window that is gone, 87 for a text that cannot be sent (the
/// caller logs those but 1460).
std::int32_t SendToCompanion(
    platform::Hwnd window, const QString& text, const QString& source, const QString& notAnswered);
/// The desktop program's hidden window; 0 when it does not run.
platform::Hwnd FindZedOvizezaWindow();

} // namespace mFaxCommon
