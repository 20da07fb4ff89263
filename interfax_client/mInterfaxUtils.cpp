#include "interfax_client/mInterfaxUtils.h"

#include "foundation/CLang.h"
#include "interfax_client/mMain.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>

namespace mInterfaxUtils {
namespace {

constexpr std::array<std::int32_t, 31> kGroupC1 { 3072, 3080, 3300, 3510, 3830, 6003, 6004, 6016,
    6019, 6031, 6034, 6038, 6041, 6042, 6043, 6044, 6047, 6050, 6054, 6057, 6058, 6063, 6065, 6069,
    6079, 6102, 6111, 6127, 7004, 7012, 7013 };
constexpr std::array<std::int32_t, 8> kGroupC2 { 3211, 3220, 3225, 3231, 3233, 3264, 3267, 3269 };
constexpr std::array<std::int32_t, 16> kOwnDescription { 3223, 3224, 3230, 3268, 3935, 3936, 3938,
    6018, 6021, 6022, 6029, 6088, 6095, 6097, 6099, 6100 };
constexpr std::array<std::int32_t, 16> kOwnDescriptionAndComments { 3912, 3931, 3932, 3933, 3937,
    6001, 6017, 6027, 6028, 8021, 8025, 204000, 204001, 205000, 205001, 206001 };
constexpr std::array<std::int32_t, 4> kPending { -1, -2, -3, -22 };

template <std::size_t N> bool In(const std::array<std::int32_t, N>& codes, std::int32_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

QString Text(const char* key)
{
    return mMain::Lang().Item(QString::fromLatin1(key));
}

// The "<prefix>DESC" text and, when asked for, the "<prefix>COMMENTS" one; nothing when the
// description is missing from the language file, whose lookup gives back the key, which no user
// should read.
std::optional<QString> OwnTexts(const QString& prefix, bool withComments, QString& comments)
{
    const QString descKey = prefix + QStringLiteral("DESC");
    const QString desc = mMain::Lang().Item(descKey);
    if (desc == descKey)
        return std::nullopt;
    if (withComments) {
        const QString commentsKey = prefix + QStringLiteral("COMMENTS");
        const QString text = mMain::Lang().Item(commentsKey);
        if (text != commentsKey)
            comments = text;
    }
    return desc;
}

} // namespace

std::span<const std::int32_t> StatusCodesWithOwnDescription()
{
    return kOwnDescription;
}

std::span<const std::int32_t> StatusCodesWithOwnDescriptionAndComments()
{
    return kOwnDescriptionAndComments;
}

std::span<const std::int32_t> PendingStatusCodes()
{
    return kPending;
}

QString InterfaxStatus2Str(std::int32_t status, QString& comments)
{
    comments.clear();
    if (status == 0) {
        comments = Text("LID_STATUS_OK_COMMENTS");
        return Text("LID_STATUS_OK_DESC");
    }
    if (In(kPending, status)) {
        if (auto desc
            = OwnTexts(QStringLiteral("LID_STATUS_PENDING_%1_").arg(-status), true, comments))
            return *desc;
    }
    if (status < 0)
        return mMain::Lang().Item(QStringLiteral("LID_STATUS_PENDING_UNKNOWN_COMMENTS"), status);
    const QString c1Desc = Text("LID_STATUS_ERROR_C1_DESC");
    const QString c1Comments = Text("LID_STATUS_ERROR_C1_COMMENTS");
    const QString c2Desc = Text("LID_STATUS_ERROR_C2_DESC");
    const QString c2Comments = Text("LID_STATUS_ERROR_C2_COMMENTS");
    if (In(kGroupC1, status)) {
        comments = c1Comments;
        return c1Desc;
    }
    if (In(kGroupC2, status)) {
        comments = c2Comments;
        return c2Desc;
    }
    const bool ownComments = In(kOwnDescriptionAndComments, status);
    if (ownComments || In(kOwnDescription, status)) {
        if (auto desc
            = OwnTexts(QStringLiteral("LID_STATUS_ERROR_%1_").arg(status), ownComments, comments))
            return *desc;
    }
    return mMain::Lang().Item(QStringLiteral("LID_STATUS_ERROR_UNKNOWN_DESC"), status);
}

QDateTime UtcPartsToLocalDate(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    // The zone's rules at that instant, daylight saving included, not today's offset.
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

QDateTime ParseDate(const QString& text)
{
    static const QString kSource = QStringLiteral("mInterfaxUtils.ParseDate");
    auto fail = [&](const QString& why) {
        mMain::LogError(13, why + QStringLiteral("\r\n") + text, kSource);
        return QDateTime();
    };
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t < 0)
        return fail(QStringLiteral("Type mismatch"));
    const QStringList date = text.left(t).split(QLatin1Char('-'));
    const QString rest = text.mid(t + 1);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash < 0 || date.size() < 3)
        return fail(QStringLiteral("Subscript out of range"));
    if (rest.mid(dash + 1) != QLatin1String("00:00"))
        mMain::LogError(
            0, QStringLiteral("timezone is not gmt in '") + text + QLatin1Char('\''), kSource);
    QString clock = rest.left(dash);
    if (const qsizetype dot = clock.indexOf(QLatin1Char('.')); dot >= 0)
        clock.truncate(dot);
    const QStringList hms = clock.split(QLatin1Char(':'));
    if (hms.size() < 3)
        return fail(QStringLiteral("Subscript out of range"));
    int parts[6] = {};
    const QString texts[6] = { date[0], date[1], date[2], hms[0], hms[1], hms[2] };
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const short v = texts[i].trimmed().toShort(&ok);
        if (!ok)
            return fail(QStringLiteral("Type mismatch"));
        parts[i] = v;
        if (i == 0 && v < 2)
            return {};
    }
    const QDateTime local
        = UtcPartsToLocalDate(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    if (!local.isValid())
        return fail(QStringLiteral("Type mismatch"));
    return local;
}

double ParseNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || text.trimmed().isEmpty()) {
        mMain::LogError(13, QStringLiteral("Type mismatch\r\n") + text,
            QStringLiteral("mInterfaxUtils.ParseNumber"));
        return 0;
    }
    return value;
}

bool IsEmptyArray(const platform::com::Variant& value)
{
    const auto* array = value.Array();
    return array && array->empty();
}

} // namespace mInterfaxUtils
