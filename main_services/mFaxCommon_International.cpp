#include "foundation/CIniFile.h"
#include "foundation/CWinReg.h"
#include "foundation/FaxNumber.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/WorldRoot.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace mFaxCommon {

namespace {

const QString kInternationalKey = QStringLiteral("Software\\Korvane\\QvilOffice");

struct PrefixCache {
    std::mutex mutex;
    QString prefix;
    QDateTime fileTime;
    QString country;
};

PrefixCache& Cache()
{
    static PrefixCache cache;
    return cache;
}

QString FirstField(const QString& value)
{
    return value.section(u',', 0, 0);
}

// The user's locale for telephone numbers: the variables in the order the C library reads
// them for that category, so a session that sets only LC_TELEPHONE is followed.
QLocale LocaleOf(const QString& name)
{
    if (!name.isEmpty())
        return QLocale(name);
    for (const char* variable : { "LC_ALL", "LC_TELEPHONE", "LANG" }) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return QLocale(value);
    }
    return QLocale::system();
}

// Where the country code of an international number begins in the trimmed number: after its
// leading "+", else after the call prefix it starts with; -1 for a national number.
qsizetype CountryCodeStart(const QString& trimmed)
{
    if (const qsizetype plus = faxnumber::LeadingPlus(trimmed); plus >= 0)
        return plus + 1;
    const QString prefix = GetInternationalCallPrefix();
    return trimmed.startsWith(prefix) ? prefix.size() : -1;
}

// The trimmed number without the trunk digit after its country code, which a caller from
// abroad does not dial, or with its "(0)" as the digit it is where the country dials it from
// abroad too; the log says which where the number changed, unless no source is given.
QString WithoutTrunkDigit(const QString& trimmed, const char* source)
{
    const qsizetype codeStart = CountryCodeStart(trimmed);
    if (codeStart < 0)
        return trimmed;
    const QString international = faxnumber::WithoutTrunkZero(trimmed, codeStart);
    if (international == trimmed)
        return trimmed;
    if (!source)
        return international;
    const bool zeroDialled = faxnumber::DialableCharacters(international).size()
        == faxnumber::DialableCharacters(trimmed).size();
    mLogger::LogInfo(QLatin1StringView(source),
        (zeroDialled ? QStringLiteral("the 0 after the country code is dialled, as that "
                                      "country's numbers are from abroad: ")
                     : QStringLiteral("the trunk digit (0) after the country code is left out: "))
            + trimmed + u"->" + international);
    return international;
}

// The locations of the North American numbering plan, whose own country code is 1
// (InternationalCallPrefixes.ini's keys): there the "1" of that code is the plan's long-distance
// prefix as well.
constexpr std::array<QStringView, 25> kNorthAmericanLocations
    = { u"AG", u"AI", u"AS", u"BB", u"BM", u"BS", u"CA", u"DM", u"DO", u"GD", u"GU", u"JM", u"KN",
          u"KY", u"LC", u"MP", u"MS", u"PR", u"SX", u"TC", u"TT", u"US", u"VC", u"VG", u"VI" };

bool IsNorthAmericanLocation(const QString& location)
{
    return std::any_of(kNorthAmericanLocations.begin(), kNorthAmericanLocations.end(),
        [&location](QStringView code) { return location.compare(code, Qt::CaseInsensitive) == 0; });
}

QString PrefixesFile()
{
    return platform::InstallDir() + QStringLiteral("/InternationalCallPrefixes.ini");
}

// A location's own country code and the trunk prefix its callers dial before a national number
// ("44" and "0" in the United Kingdom, "39" and none in Italy).
struct NationalDialling {
    QString countryCode;
    QString trunkPrefix;
};

struct NationalDiallingCache {
    std::mutex mutex;
    bool read = false;
    QString location;
    QDateTime fileTime;
    std::optional<NationalDialling> dialling;
};

// The location's entry of "TrunkPrefixes.ini" in the install folder; nullopt where the table
// does not know it (its numbers are then dialled with the call prefix, as they always were).
// Cached per location and file time: recipients are compared number by number.
std::optional<NationalDialling> LocationsNationalDialling()
{
    const QString path = platform::InstallDir() + QStringLiteral("/TrunkPrefixes.ini");
    QDateTime fileTime;
    mFileUtils::GetFileLastModificationTime(path, fileTime);
    bool fromSystem = false;
    const QString location = GetCountryISO3166(fromSystem);
    static NationalDiallingCache cache;
    std::lock_guard lock(cache.mutex);
    if (cache.read && cache.location == location && cache.fileTime == fileTime)
        return cache.dialling;
    cache.dialling.reset();
    if (!location.isEmpty()) {
        CIniFile ini;
        ini.SetFileName(path);
        const QString value = ini.GetString(QStringLiteral("Country"), location, {});
        const QString code = FirstField(value);
        // The trunk prefix may be empty, but it must be there: "39," is Italy, "39" is nothing.
        if (!code.isEmpty() && value.contains(u','))
            cache.dialling = NationalDialling { code, value.section(u',', 1, 1).trimmed() };
    }
    cache.read = true;
    cache.location = location;
    cache.fileTime = fileTime;
    return cache.dialling;
}

} // namespace

QString GetLocaleText(std::int32_t item, const QString& locale)
{
    const QLocale l = LocaleOf(locale);
    if (l.territory() == QLocale::AnyTerritory)
        return {};
    switch (item) {
    case kLocaleSIso3166CtryName:
        return QLocale::territoryToCode(l.territory());
    case kLocaleSEngCountry:
        return QLocale::territoryToString(l.territory());
    default:
        return {};
    }
}

QString GetSystemCountryName()
{
    return GetLocaleText(kLocaleSEngCountry);
}

bool SetCountryISO3166(const QString& code)
{
    CWinReg key;
    return key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kInternationalKey, true)
        && key.SetString(QStringLiteral("CountryISO3166"), code);
}

QString GetCountryISO3166(bool& fromSystem)
{
    QString code;
    CWinReg key;
    if (key.InitForRead(CWinReg::HKEY_CURRENT_USER, kInternationalKey))
        code = key.GetString(QStringLiteral("CountryISO3166"), {});
    if (code.isEmpty()) {
        code = GetLocaleText(kLocaleSIso3166CtryName);
        fromSystem = true;
    }
    return code;
}

QString KnownLocation(const QString& code)
{
    if (code.isEmpty() || code == u"00")
        return {};
    CIniFile ini;
    ini.SetFileName(PrefixesFile());
    const auto keys = ini.GetKeys(QStringLiteral("Country"));
    if (!keys)
        return {};
    for (const QString& key : keys->Items()) {
        if (key.compare(code, Qt::CaseInsensitive) == 0 && key != u"00"
            && !FirstField(ini.GetString(QStringLiteral("Country"), key, {})).isEmpty())
            return key;
    }
    return {};
}

QString LocationName(const QString& code)
{
    CIniFile ini;
    ini.SetFileName(PrefixesFile());
    return ini.GetString(QStringLiteral("Country"), code, {}).section(u',', 1);
}

QString GetInternationalCallPrefix()
{
    const QString path = PrefixesFile();
    QDateTime fileTime; // stays invalid for a missing file
    mFileUtils::GetFileLastModificationTime(path, fileTime);
    bool fromSystem = false;
    const QString country = GetCountryISO3166(fromSystem);

    PrefixCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (!cache.prefix.isEmpty() && cache.country == country && cache.fileTime == fileTime)
        return cache.prefix;

    CIniFile ini;
    ini.SetFileName(path);
    const QString section = QStringLiteral("Country");
    QString prefix = FirstField(ini.GetString(section, country, {}));
    if (prefix.isEmpty())
        prefix = FirstField(ini.GetString(section, QStringLiteral("00"), {}));
    if (prefix.isEmpty())
        prefix = QStringLiteral("00");
    cache.prefix = prefix;
    cache.fileTime = fileTime;
    cache.country = country;
    return prefix;
}

bool IsInternationalNumber(const QString& number)
{
    // The "+" as the number check reads it: "(+49) 30" is as international as "+49 30".
    return faxnumber::LeadingPlus(number) >= 0
        || number.trimmed().startsWith(GetInternationalCallPrefix());
}

QString Convert2InternationalNotation(const QString& number, bool& converted)
{
    const QString trimmed = number.trimmed();
    converted = false;
    if (IsInternationalNumber(trimmed)) {
        converted = true;
        return WithoutTrunkDigit(trimmed, "mFaxCommon.Convert2InternationalNotation");
    }
    QString result = trimmed;
    bool fromSystem = false;
    if (GetCountryISO3166(fromSystem).startsWith(QStringLiteral("US"), Qt::CaseInsensitive)) {
        QString digits;
        for (const QChar c : trimmed) {
            if (c >= u'0' && c <= u'9')
                digits += c;
        }
        if (digits.size() == 10) {
            result = QStringLiteral("+1") + trimmed;
            converted = true;
        } else if (digits.size() == 11 && digits.startsWith(u'1')) {
            result = u'+' + trimmed;
            converted = true;
        }
    }
    if (result != trimmed)
        mLogger::LogInfo(
            QStringLiteral("mFaxCommon.Convert2InternationalNotation"), trimmed + u"->" + result);
    return result;
}

QString StripInternationalPrefix(const QString& number)
{
    QString trimmed = WithoutTrunkDigit(number.trimmed(), "mFaxCommon.StripInternationalPrefix");
    if (const qsizetype plus = faxnumber::LeadingPlus(trimmed); plus >= 0)
        return trimmed.remove(plus, 1);
    const QString prefix = GetInternationalCallPrefix();
    return trimmed.startsWith(prefix) ? trimmed.mid(prefix.size()) : trimmed;
}

namespace {

// A number of the country code 1 dialled from a location of that code, in the national form
// its lines complete: the "+" goes, or the call prefix with the blanks after it ("+1 (617)
// 555-0100" and "011 1 (617) 555-0100" are "1 (617) 555-0100"); the rest stays as written.
// nullopt for any other number or location.
std::optional<QString> NorthAmericanNationalForm(const QString& trimmed, qsizetype plus)
{
    bool fromSystem = false;
    if (!IsNorthAmericanLocation(GetCountryISO3166(fromSystem)))
        return std::nullopt;
    const qsizetype codeStart = CountryCodeStart(trimmed);
    if (codeStart < 0)
        return std::nullopt;
    const QString digits = faxnumber::DialableCharacters(trimmed.mid(codeStart));
    if (faxnumber::CountryCodeLength(digits) != 1 || !digits.startsWith(u'1'))
        return std::nullopt;
    return plus >= 0 ? QString(trimmed).remove(plus, 1) : trimmed.mid(codeStart).trimmed();
}

// A number of the location's own country code outside the North American plan, in the national
// form its callers dial: the trunk prefix, then the number after the country code ("+44 20 7946
// 0000" and "0044 20 7946 0000" are "020 7946 0000" in the United Kingdom, "+39 06 6988 0000"
// is "06 6988 0000" in Italy, "+7 495 123 45 67" is "8 495 123 45 67" in Russia). Many
// networks do not complete a call to their own country through the call prefix. nullopt for
// any other number, and where the table does not know the location.
std::optional<QString> OwnCountryNationalForm(const QString& trimmed, qsizetype plus)
{
    const std::optional<NationalDialling> own = LocationsNationalDialling();
    if (!own)
        return std::nullopt;
    const qsizetype codeStart = CountryCodeStart(trimmed);
    if (codeStart < 0)
        return std::nullopt;
    const QString digits = faxnumber::DialableCharacters(trimmed.mid(codeStart));
    const qsizetype codeLength = faxnumber::CountryCodeLength(digits);
    if (codeLength == 0 || digits.left(codeLength) != own->countryCode)
        return std::nullopt;
    qsizetype codeEnd = codeStart;
    for (qsizetype counted = 0; counted < codeLength; ++codeEnd) {
        if (!faxnumber::IsSeparator(trimmed[codeEnd]))
            ++counted;
    }
    // What stood before the "+" (only separators), and the national number after the code.
    QString before = trimmed.left(std::max<qsizetype>(plus, 0));
    QString national = trimmed.mid(codeEnd);
    const auto dropJoins = [&national] {
        while (!national.isEmpty()
            && (national[0] == u' ' || national[0] == u'-' || national[0] == u'/'))
            national.remove(0, 1);
    };
    dropJoins();
    // "(+44) 20": the brackets held the code, which is gone.
    if (national.startsWith(u')') && before.contains(u'(')) {
        before.remove(before.lastIndexOf(u'('), 1);
        national.remove(0, 1);
        dropJoins();
    }
    if (std::none_of(national.begin(), national.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    // A trunk "0" opens the first group as the country writes it ("020", "(030)"); another
    // prefix stands apart ("8 495").
    QString dialled;
    if (own->trunkPrefix == u"0")
        dialled = national.startsWith(u'(') ? QString(u"(0" + national.mid(1))
                                            : QString(u'0' + national);
    else if (own->trunkPrefix.isEmpty())
        dialled = national;
    else
        dialled = own->trunkPrefix + u' ' + national;
    // A national number written with its trunk digit ("+44 020") would start with the call
    // prefix and dial abroad ("0020" is Egypt): it keeps the call prefix, as written.
    if (faxnumber::DialableCharacters(dialled).startsWith(GetInternationalCallPrefix()))
        return std::nullopt;
    return QString(before + dialled).trimmed();
}

// PlusToCallPrefix; with a source, the log says what was read into the number.
QString CallPrefixForPlus(const QString& number, const char* source)
{
    // "+44 (0)20" as letterheads write it: a caller from abroad leaves the "(0)" out, and the
    // call would not connect with it.
    QString trimmed = WithoutTrunkDigit(number.trimmed(), source);
    // The "+" the number check accepted, also behind brackets or a dash ("(+49) 30"): dialled
    // as it stands, the modem would drop it and call a national number.
    const qsizetype plus = faxnumber::LeadingPlus(trimmed);
    // Within the North American plan "011 1" connects nowhere: its numbers are dialled "1" and
    // the national number from every location of it.
    if (const std::optional<QString> national = NorthAmericanNationalForm(trimmed, plus)) {
        if (source)
            mLogger::LogInfo(QLatin1StringView(source),
                u"the country code 1 is this location's own: " + trimmed + u" is dialled as "
                    + *national);
        return *national;
    }
    // Elsewhere the location's own numbers are dialled nationally too, where its trunk prefix is
    // known.
    if (const std::optional<QString> national = OwnCountryNationalForm(trimmed, plus)) {
        if (source)
            mLogger::LogInfo(QLatin1StringView(source),
                u"the country code " + LocationsNationalDialling()->countryCode
                    + u" is this location's own: " + trimmed + u" is dialled as " + *national);
        return *national;
    }
    if (plus < 0)
        return trimmed;
    // Without a location the prefix is a guess: the log says so where the number is dialled.
    bool fromSystem = false;
    if (source && KnownLocation(GetCountryISO3166(fromSystem)).isEmpty())
        mLogger::LogWarning(QLatin1StringView(source),
            u"no location is chosen, so " + trimmed + u" is dialled with the prefix "
                + GetInternationalCallPrefix()
                + u" (choose the location in the options, or QvilSetup --location=COUNTRY)",
            0);
    return trimmed.replace(plus, 1, GetInternationalCallPrefix());
}

} // namespace

QString PlusToCallPrefix(const QString& number)
{
    return CallPrefixForPlus(number, "mFaxCommon.PlusToCallPrefix");
}

QString DialledNumber(const QString& number)
{
    // A number the check refuses is dialled nowhere: it is the same only as the same text.
    if (!faxnumber::IsFaxNumber(number))
        return number;
    // Read as the transports dial it, without a word in the log: this only compares numbers.
    QString dialled = faxnumber::DialableCharacters(CallPrefixForPlus(number, nullptr));
    // The transports dial a pause "p" as ",".
    return dialled.replace(u'p', u',').replace(u'P', u',');
}

} // namespace mFaxCommon
