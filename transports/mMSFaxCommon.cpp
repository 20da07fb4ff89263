/*
 * Answers two questions about the Windows fax service: whether it is set up as this program's way
 * of faxing, and whether it has a device to fax with. Both go through the shared server object of
 * mMSFax::SetMsfaxServer, so asking may create and connect it. Failures end as false, most with a
 * log line, and are not thrown on as CallFailure.
 */
#include "transports/mMSFaxCommon.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "rendering/CPrinters.h"
#include "transports/mMSFax.h"

namespace mMSFaxCommon {

bool MSFaxProperlyInstalled()
{
    const QString source = QStringLiteral("MSFaxProperlyInstalled");
    try {
        // The cheap test of the setting comes first, so no server object is made when another way
        // of faxing is chosen.
        if (mFaxCommon::GetDefaultPhoneFax() != mFaxCommon::kSendByMsfax)
            return false;
        // Shows only that the object exists: SetMsfaxServer returns it even when its connect
        // failed.
        if (!mMSFax::SetMsfaxServer())
            return false;
        const QString driver = mCommon::IsWinXPOrLater()
            ? QStringLiteral("Microsoft Shared Fax Driver")
            : QStringLiteral("Windows NT Fax Driver");
        const CPrinters printers;
        for (const auto& printer : printers.NewEnum()) {
            // The driver name is compared, not the printer name, so a renamed fax printer is still
            // found.
            if (printer->DriverName().compare(driver, Qt::CaseInsensitive) == 0)
                return true;
        }
        mLogger::LogError(0, u"Cant find Printer.DriverName = '" + driver + u"'", source);
        QString dump = QStringLiteral("dumping printers...\r\n");
        // Reached only when no driver matched; the full list in the log shows what the machine has
        // instead.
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
    const platform::com::DispatchPtr server = mMSFax::SetMsfaxServer();
    if (!server) {
        mLogger::LogError(91, QStringLiteral("no fax server object"), source);
        return false;
    }
    std::vector<platform::com::Variant> none;
    auto devices = server->InvokeByName(
        mCommon::IsWinXPOrLater() ? QStringLiteral("GetDevices") : QStringLiteral("GetPorts"),
        platform::com::InvokeKind::Method, none);
    const platform::com::DispatchPtr list = devices ? devices->ToObject() : nullptr;
    // Without a list, count takes over devices itself, so the error of a failed device call
    // reaches the log line below. If that call succeeded but gave no object, count holds a value
    // and the missing list is reported as 91.
    auto count = list
        ? list->InvokeByName(QStringLiteral("Count"), platform::com::InvokeKind::PropertyGet, none)
        : devices;
    if (!count || !list) {
        mLogger::LogError(count ? 91 : count.error().code,
            count ? QStringLiteral("no device list") : count.error().description, source);
        return false;
    }
    // A count that is not a number is taken as 0, that is, as no device.
    return count->ToInt32().value_or(0) > 0;
}

} // namespace mMSFaxCommon
