#include "desktop/CPhoneCodes.h"

#include "app_log/CAppLog.h"
#include "foundation/FaxNumber.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace desktop {

namespace {

QString UnquotedIniValue(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2
        && ((value.startsWith(u'"') && value.endsWith(u'"'))
            || (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    return value;
}

bool IsPhoneDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

void CPhoneCodes::SetFile(const QString& path)
{
    m_path = path;
    m_sections.clear();
    m_sectionIndex.clear();
    m_countries.clear();
    m_countriesBuilt = false;
    m_minCountry = -1;
    m_maxCountry = -1;
    m_areaLens.clear();
    const QString problem = Load();
    if (m_longLines > 0)
        AppLog().Error(QStringLiteral("CPhoneCodes::SetFile"),
            QStringLiteral("Phone codes \"%1\": line %2 is longer than %3 characters and is left "
                           "out (%4 such lines in all)")
                .arg(path)
                .arg(m_firstLongLine)
                .arg(kMaxLineLength)
                .arg(m_longLines));
    if (!problem.isEmpty())
        AppLog().Error(QStringLiteral("CPhoneCodes::SetFile"),
            QStringLiteral("Phone codes \"%1\" %2; numbers are shown without their countries")
                .arg(path, problem));
}

QString CPhoneCodes::Load()
{
    const QFileInfo info(m_path);
    if (m_path.isEmpty() || !info.exists())
        return QStringLiteral("not found");
    if (info.isDir())
        return QStringLiteral("is a folder");
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot be read: "_qs + file.errorString();
    if (file.size() > kMaxFileSize)
        return QStringLiteral("is larger than %1 MB").arg(kMaxFileSize / (1024 * 1024));
    // Bytes that are no UTF-8 are taken as Latin-1, so any file reads.
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("is empty");
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        text = QString::fromLatin1(bytes);
    Section* current = nullptr;
    bool inLongSection = false;
    qsizetype lineNumber = 0;
    qsizetype firstBadLine = 0;
    qsizetype badLines = 0;
    const auto bad = [&] {
        ++badLines;
        if (firstBadLine == 0)
            firstBadLine = lineNumber;
    };
    m_firstLongLine = 0;
    m_longLines = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        ++lineNumber;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // No phone code, country or area needs such a line; kept, it would be a name measured
        // and drawn at every key. A long section name leaves out its keys with it.
        if (line.size() > kMaxLineLength) {
            ++m_longLines;
            if (m_firstLongLine == 0)
                m_firstLongLine = lineNumber;
            if (line.startsWith(u'['))
                inLongSection = true;
            continue;
        }
        if (line.startsWith(u'[')) {
            inLongSection = false;
            const qsizetype end = line.indexOf(u']');
            if (end < 0)
                bad();
            const QString name
                = (end < 0 ? line.mid(1) : line.mid(1, end - 1)).trimmed().toString();
            const QString folded = name.toCaseFolded();
            const auto known = m_sectionIndex.constFind(folded);
            if (known != m_sectionIndex.constEnd()) {
                current = &m_sections[*known];
            } else {
                m_sectionIndex.insert(folded, m_sections.size());
                m_sections.push_back(Section { name, {}, {} });
                current = &m_sections.back();
            }
            continue;
        }
        if (inLongSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed().toString() : QString();
        if (current == nullptr || key.isEmpty() || line.contains(QChar(0))) {
            bad();
            continue;
        }
        // The first line of a key wins, as the profile reader finds it first.
        const QString folded = key.toCaseFolded();
        if (current->values.contains(folded))
            continue;
        current->keys.append(key);
        current->values.insert(folded, UnquotedIniValue(line.mid(equals + 1).toString()));
        // The lengths of the area codes are known from the start: a country may list
        // 200,000 of them, and the first number dialled must not wait for them.
        if (std::all_of(key.begin(), key.end(), IsPhoneDigit)) {
            const int length = int(key.size());
            current->shortestCode
                = current->shortestCode == 0 ? length : std::min(current->shortestCode, length);
            current->longestCode = std::max(current->longestCode, length);
        } else {
            current->otherKeys.append(key);
        }
    }
    const Section* countries = FindSection(QStringLiteral("country"));
    const bool anyCode = countries != nullptr
        && std::any_of(countries->values.cbegin(), countries->values.cend(),
            [](const QString& code) { return !DigitsOnly(code).isEmpty(); });
    const QString damage = QStringLiteral("is damaged at line %1 (%2 not understood in all)")
                               .arg(firstBadLine)
                               .arg(badLines);
    if (!anyCode)
        return badLines > 0 ? damage + u" and holds no country codes"_qs
                            : QStringLiteral("holds no country codes");
    if (badLines > 0)
        return damage;
    return {};
}

const CPhoneCodes::Section* CPhoneCodes::FindSection(const QString& name) const
{
    const auto found = m_sectionIndex.constFind(name.toCaseFolded());
    return found == m_sectionIndex.constEnd() ? nullptr : &m_sections[*found];
}

QString CPhoneCodes::ReadString(const QString& section, const QString& key)
{
    const Section* found = FindSection(section);
    return found == nullptr ? QString() : found->values.value(key.toCaseFolded());
}

bool CPhoneCodes::ReadKeys(const QString& section, QStringList& keys)
{
    const Section* found = FindSection(section);
    if (found == nullptr || found->keys.isEmpty())
        return false;
    keys = found->keys;
    return true;
}

QString CPhoneCodes::DigitsOnly(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (IsPhoneDigit(c))
            digits += c;
    }
    return digits;
}

bool CPhoneCodes::GetCountryNames(const QString& code, QStringList* names)
{
    const QString key = DigitsOnly(code);
    if (key.isEmpty())
        return false;
    if (!m_countriesBuilt) {
        m_countriesBuilt = true;
        if (const Section* section = FindSection(QStringLiteral("country"))) {
            for (const QString& name : section->keys) {
                const QString value = section->values.value(name.toCaseFolded());
                const QString digits = DigitsOnly(value);
                if (digits != value) {
                    qDebug().noquote() << (QStringLiteral(
                        "ERROR(CPhoneCodes::GetCountryNames) - country code must have only "
                        "numbers:\n\tCountryName=%1,CountryCode=%2\n")
                                               .arg(name, value));
                }
                if (!digits.isEmpty())
                    m_countries[digits].append(name);
            }
        }
    }
    const auto found = m_countries.find(key);
    if (found == m_countries.end())
        return false;
    if (names != nullptr)
        *names = found->second;
    return true;
}

bool CPhoneCodes::GetCountryCodeLens(int& min, int& max)
{
    if (m_minCountry < 0) {
        if (!m_countriesBuilt)
            (void)GetCountryNames(QStringLiteral("0"), nullptr);
        if (m_countries.empty()) {
            m_minCountry = 1;
            m_maxCountry = 3;
        } else {
            m_minCountry = int(m_countries.begin()->first.size());
            m_maxCountry = m_minCountry;
            for (const auto& entry : m_countries) {
                m_minCountry = std::min(m_minCountry, int(entry.first.size()));
                m_maxCountry = std::max(m_maxCountry, int(entry.first.size()));
            }
        }
    }
    min = m_minCountry;
    max = m_maxCountry;
    return min > 0 && max > 0;
}

bool CPhoneCodes::GetAreaCodeLens(const QString& countryName, int& min, int& max)
{
    const QString cacheKey = countryName.toCaseFolded();
    auto cached = m_areaLens.find(cacheKey);
    if (cached == m_areaLens.end()) {
        int low = 0;
        int high = 0;
        if (const Section* section = FindSection(countryName)) {
            for (const QString& key : section->otherKeys) {
                qDebug().noquote() << (QStringLiteral(
                    "ERROR(CPhoneCodes::GetAreaCodeLens) - area code must have only "
                    "numbers:\n\tCountryName=%1,AreaCode=%2\n")
                                           .arg(countryName, key));
            }
            // One byte a length, as the range is kept.
            low = std::min(section->shortestCode, 255);
            high = std::min(section->longestCode, 255);
        }
        cached = m_areaLens.emplace(cacheKey, std::make_pair(low, high)).first;
    }
    min = cached->second.first;
    max = cached->second.second;
    return min > 0 && max > 0;
}

bool CPhoneCodes::GetAreaName(
    const QString& countryName, const QString& areaCode, QString& areaName)
{
    const QString key = DigitsOnly(areaCode);
    if (key.isEmpty())
        return false;
    const QString value = ReadString(countryName, key);
    if (value.isEmpty())
        return false;
    areaName = value;
    return true;
}

bool TakeDigitPrefix(const QString& text, int n, QString& prefix)
{
    int digits = 0;
    qsizetype walked = 0;
    for (; walked < text.size(); ++walked) {
        if (IsPhoneDigit(text[walked])) {
            if (digits == n)
                break;
            ++digits;
        }
    }
    if (digits < n || walked == 0)
        return false;
    prefix = text.left(walked);
    return true;
}

QString GroupDigits(const QString& text)
{
    if (text.isEmpty())
        return {};
    qsizetype left = std::count_if(text.begin(), text.end(), IsPhoneDigit);
    QString out;
    out.reserve(text.size() + text.size() / 3 + 1);
    qsizetype group = left <= 4 ? left : 3;
    qsizetype inGroup = 0;
    for (QChar c : text) {
        if (IsPhoneDigit(c)) {
            if (inGroup == group && inGroup > 0) {
                out += u'-';
                group = left <= 4 ? left : 3;
                inGroup = 0;
            }
            ++inGroup;
            --left;
        }
        out += c;
    }
    return out;
}

NumberParts SplitNumber(const QString& number, CPhoneCodes& codes, const TextLookup& prefix)
{
    NumberParts parts;
    const QString trimmed = number.trimmed();
    const qsizetype plus = faxnumber::LeadingPlus(trimmed);
    const QString dialling
        = plus >= 0 ? QStringLiteral("+") : (prefix ? prefix() : QStringLiteral("00"));
    const bool international
        = plus >= 0 || (!dialling.isEmpty() && trimmed.startsWith(dialling, Qt::CaseInsensitive));
    // Read as the check and the dialling read it: only the separators go, and the trunk digit
    // "(0)" after the country code ("+44 (0)20"), which is not dialled (Italy's 0 is, and
    // shows). A pause or a wait
    // ("," "d" "p" "w") left out here would show digits that run together into another number.
    parts.rest = faxnumber::DialableCharacters(international
            ? faxnumber::WithoutTrunkZero(trimmed, plus >= 0 ? plus + 1 : dialling.size())
            : trimmed);
    if (parts.rest.isEmpty() || !international)
        return parts;
    const qsizetype prefixLength = plus >= 0 ? 1 : dialling.size();
    parts.prefix = parts.rest.left(prefixLength);
    parts.rest.remove(0, prefixLength);
    if (parts.rest.isEmpty())
        return parts;

    int minCountry = 0;
    int maxCountry = 0;
    if (!codes.GetCountryCodeLens(minCountry, maxCountry))
        return parts;
    QStringList names;
    QString code;
    bool matched = false;
    for (int n = minCountry; n <= maxCountry && !matched; ++n) {
        if (!TakeDigitPrefix(parts.rest, n, code))
            return parts;
        matched = codes.GetCountryNames(code, &names);
    }
    if (!matched || names.isEmpty())
        return parts;
    parts.countryCode = code;
    parts.countryName = names.first();
    parts.rest.remove(0, code.size());
    if (parts.rest.isEmpty())
        return parts;

    for (const QString& country : names) {
        int minArea = 0;
        int maxArea = 0;
        if (!codes.GetAreaCodeLens(country, minArea, maxArea))
            continue;
        for (int k = maxArea; k >= minArea; --k) {
            QString area;
            if (!TakeDigitPrefix(parts.rest, k, area))
                break;
            QString areaName;
            if (codes.GetAreaName(country, area, areaName)) {
                if (k > CPhoneCodes::DigitsOnly(parts.areaCode).size()) {
                    parts.areaCode = area;
                    parts.countryName = country;
                }
                break;
            }
        }
    }
    if (!parts.areaCode.isEmpty())
        parts.rest.remove(0, parts.areaCode.size());
    return parts;
}

QString FormatNumber(const QString& number, CPhoneCodes& codes, const TextLookup& prefix,
    const TextLookup& country, int* splitPos)
{
    if (splitPos != nullptr)
        *splitPos = -1;
    const NumberParts parts = SplitNumber(number, codes, prefix);
    if (!parts.prefix.isEmpty()) {
        QString display = parts.prefix;
        bool dashDue = parts.prefix != u"+";
        for (const QString& part : { parts.countryCode, parts.areaCode, GroupDigits(parts.rest) }) {
            if (part.isEmpty())
                continue;
            if (dashDue)
                display += u'-';
            display += part;
            dashDue = true;
        }
        if (!parts.countryName.isEmpty()) {
            if (splitPos != nullptr)
                *splitPos = int(display.size());
            display += u' ' + parts.countryName;
        }
        return display;
    }
    // A number written with separators of its own is shown as written: dashes added among
    // them would show a number ("555--0102") other than the one that is dialled.
    if (faxnumber::DialableCharacters(number) != number)
        return number;
    const QString user = country ? country() : QStringLiteral("00");
    if (user.left(2).compare(u"US", Qt::CaseInsensitive) == 0) {
        const auto first = std::find_if(number.begin(), number.end(), IsPhoneDigit);
        if (first != number.end() && *first == u'1') {
            const qsizetype one = first - number.begin();
            const auto next = std::find_if(number.begin() + one + 1, number.end(), IsPhoneDigit);
            if (next != number.end()) {
                const qsizetype at = next - number.begin();
                return number.left(at) + u'-' + GroupDigits(number.mid(at));
            }
        }
    }
    return GroupDigits(number);
}

} // namespace desktop
