#include "tray/mTelvoxUtils.h"

#include "foundation/mFileUtils.h"
#include "main_services/mFaxCommon.h"
#include "service_library/mCommon.h"

#include <algorithm>
#include <array>
#include <limits>

namespace mTelvoxUtils {

bool g_bTelvoxLoaded = false;
bool g_bTelvoxStatusLoaded = false;

bool IsTelvoxApi()
{
    return mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox;
}

bool IsMsFaxApi()
{
    return !IsTelvoxApi();
}

QString GetStatusName(std::int32_t code)
{
    static constexpr std::array<const char*, 25> kNames
        = { "FAXST_ERROR", "FAXST_OK", "FAXST_INIT", "FAXST_WAITFORSEND", "FAXST_SEND_INIT",
              "FAXST_SEND_DIALING", "FAXST_SEND_WAIT_FCON", "FAXST_SEND_FCON",
              "FAXST_SEND_WAIT_FCSI", "FAXST_SEND_FCSI", "FAXST_SEND_WAIT_FDIS", "FAXST_SEND_FDIS",
              "FAXST_SEND_WAIT_CONNECT", "FAXST_SEND_FDCS", "FAXST_SENDING", "FAXST_PAGE_END",
              "FAXST_PORTSHUT", "FAXST_ABORT", "FAXST_COMPLETE", "FAXST_INITRX", "FAXST_WAITFORRX",
              "FAXST_ANSWERING", "FAXST_RX_NEGOTIATE", "FAXST_RXDATA", "FAXST_RX_PAGE_END" };
    if (code < 0 || code >= static_cast<std::int32_t>(kNames.size()))
        return QString::number(code);
    return QLatin1StringView(kNames[static_cast<std::size_t>(code)]);
}

QStringList GetFaxFiles(const QString& files, bool existingOnly, std::int32_t* missing)
{
    if (missing != nullptr)
        *missing = 0;
    if (files.isEmpty())
        return {};
    const QStringList parts = files.split(u'+');
    if (!existingOnly)
        return parts;
    QStringList existing;
    for (const QString& part : parts) {
        const QString name = part.trimmed();
        if (mFileUtils::FileExists(name))
            existing << name;
        else if (missing != nullptr)
            ++*missing;
    }
    return existing;
}

std::int32_t GetFaxFilesSize(const QString& files)
{
    qint64 total = 0;
    if (!files.isEmpty())
        for (const QString& part : files.split(u'+'))
            total += qMax(0, mFileUtils::GetFileSize(part));
    return static_cast<std::int32_t>(qMin<qint64>(total, std::numeric_limits<std::int32_t>::max()));
}

EngineRetry::EngineRetry(QObject* parent)
    : QTimer(parent)
{
    setSingleShot(true);
}

bool EngineRetry::Again()
{
    const bool first = m_nextMs == 0;
    if (!isActive()) {
        m_nextMs = mCommon::EngineRetryWaitMs(m_nextMs);
        start(m_nextMs);
    }
    return first;
}

void EngineRetry::Reset()
{
    stop();
    m_nextMs = 0;
}

} // namespace mTelvoxUtils
