/*
 * Turns the numeric codes of a fax's schedule, quality, transport and priority into labels from
 * the language table. Each function maps its known codes to a text id and looks it up through
 * Lang(). A code outside the known set is logged as an error and gives an empty string, so callers
 * get no exception and no substitute label.
 */
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "main_services/mEFax.h"
#include "main_services/mFaxCommon.h"

#include <QLocale>

namespace mEFax {

QString EFaxProvider2Str(std::int32_t provider)
{
    // Provider 0 is the one accepted; 1, for instance, logs "Invalid argument - 1" and returns an
    // empty string.
    if (provider == 0)
        return Lang().Item(QStringLiteral("LID_EFAX_PROVIDER_TPC"));
    mLogger::LogError(0, u"Invalid argument - " + QString::number(provider),
        QStringLiteral("mEFax::EFaxProvider2Str"));
    return {};
}

} // namespace mEFax

namespace mFaxCommon {

namespace {

// Logs the text with the code appended and returns an empty string, so a default branch can do
// both in one return. Both char pointers are read as Latin-1.
QString Invalid(const char* text, std::int32_t code, const char* source)
{
    mLogger::LogError(
        0, QLatin1StringView(text) + QString::number(code), QLatin1StringView(source));
    return {};
}

} // namespace

QString FaxSchedule2Str(std::int32_t schedule, const QDateTime& time)
{
    switch (schedule) {
    case 0:
        return Lang().Item(QStringLiteral("LID_FST_NOW"));
    case 1:
        // Without a valid time there is nothing to format, so a separate text that gets no time
        // argument is used.
        if (!time.isValid())
            return Lang().Item(QStringLiteral("LID_FST_SPECIFIC_TIME0"));
        return Lang().Item(QStringLiteral("LID_FST_SPECIFIC_TIME"),
            QLocale().toString(time, QLocale::ShortFormat));
    case 2:
        return Lang().Item(QStringLiteral("LID_FST_DISCOUNT_PERIOD"));
    default:
        return Invalid("Invalid argument = ", schedule, "FaxSchedule2Str");
    }
}

QString FaxQuality2Str(std::int32_t quality)
{
    switch (quality) {
    case 0:
        return Lang().Item(QStringLiteral("LID_FQ_NORMAL"));
    case 1:
        return Lang().Item(QStringLiteral("LID_FQ_DRAFTS"));
    default:
        return Invalid("Invalid argument = ", quality, "FaxQuality2Str");
    }
}

QString EFaxServer2Str(std::int32_t transport, std::int32_t provider)
{
    switch (transport) {
    case kSendByMsfax:
        return Lang().Item(QStringLiteral("LID_FS_MSFAX"));
    case kSendByEFax:
        // The provider counts for this transport alone; the other branches ignore it.
        return mEFax::EFaxProvider2Str(provider);
    case kSendByInterfax:
        return Lang().Item(QStringLiteral("LID_FS_INTERFAX"));
    case kSendByTelvox:
        return Lang().Item(QStringLiteral("LID_FS_TELVOX"));
    default:
        return Invalid("Invalid argument - ", transport, "mFaxCommon::EFaxServer2Str");
    }
}

QString EFaxPriority2Str(std::int32_t priority)
{
    switch (priority) {
    case 0:
        return Lang().Item(QStringLiteral("LID_FPT_LOW"));
    case 1:
        return Lang().Item(QStringLiteral("LID_FPT_NORMAL"));
    case 2:
        return Lang().Item(QStringLiteral("LID_FPT_HIGH"));
    default:
        return Invalid("Invalid argument - ", priority, "mFaxCommon::EFaxPriority2Str");
    }
}

} // namespace mFaxCommon
