#include "transports/mMSFaxCommon.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "rendering/CPrinters.h"
#include "transports/mMSFax.h"
#include "wizard_main/common/mFaxCommon.h"

namespace mMSFaxCommon {

bool MSFaxProperlyInstalled()
{
    const QString source = QStringLiteral("MSFaxProperlyInstalled");
    try {
        if (mFaxCommon::GetDefaultPhoneFax() != mFaxCommon::kSendByMsfax)
            return false;
        if (!mMSFax::SetMsfaxServer())
            return false;
        const QString driver = mCommon::IsWinXPOrLater()
            ? QStringLiteral("Microsoft Shared Fax Driver")
            : QStringLiteral("Windows NT Fax Driver");
        const CPrinters printers;
        for (const auto& printer : printers.NewEnum()) {
            if (printer->DriverName().compare(driver, Qt::CaseInsensitive) == 0)
                return true;
        }
        mLogger::LogError(0, u"Cant find Printer.DriverName = '" + driver + u"'", source);
        QString dump = QStringLiteral("dumping printers...\r\n");
        for (const auto& printer : printers.NewEnum()) {
            dump += u"PrinterName = '" + printer->PrinterName() + u"', DriverName = '"
                + printer->DriverName() + u"'\r\n";
        }
        mLogger::LogError(0, dump, source);
        return false;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return false;
    }
}

bool IsMsfaxModemInstalled()
{
    const QString source = QStringLiteral("mMSFaxCommon::IsMsfaxModemInstalled");
    try {
        const platform::com::DispatchPtr server = mMSFax::SetMsfaxServer();
        if (!server)
            return false;
        std::vector<platform::com::Variant> none;
        const auto devices = server->InvokeByName(
            QStringLiteral("GetDevices"), platform::com::InvokeKind::Method, none);
        if (!devices) {
            mLogger::LogError(devices.error().code, devices.error().description, source);
            return false;
        }
        const platform::com::DispatchPtr list = devices->ToObject();
        if (!list)
            return false;
        std::vector<platform::com::Variant> args;
        const auto count = list->InvokeByName(
            QStringLiteral("Count"), platform::com::InvokeKind::PropertyGet, args);
        return count && count->ToInt32().value_or(0) > 0;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return false;
    }
}

} // namespace mMSFaxCommon
