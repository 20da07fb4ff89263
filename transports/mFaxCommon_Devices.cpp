#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "transports/frmTelvox.h"
#include "transports/mFaxCommon.h"
#include "transports/mMSFaxCommon.h"

#include <exception>

namespace mFaxCommon {

bool IsPhoneFaxDeviceInstalled()
{
    const QString source = QStringLiteral("mFaxCommon::IsPhoneFaxDeviceInstalled");
    try {
        if (GetDefaultPhoneFax() != kSendByTelvox)
            return mMSFaxCommon::IsMsfaxModemInstalled();
        const platform::com::DispatchPtr ctl = frmTelvox::Instance().ctl();
        if (!ctl)
            return false;
        const auto devices = ctl->Get(30);
        if (!devices) {
            mLogger::LogError(devices.error().code, devices.error().description, source);
            return false;
        }
        return devices->ToInt32().value_or(0) > 0;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return false;
    }
}

} // namespace mFaxCommon
