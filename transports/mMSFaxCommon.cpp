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

} // namespace mMSFaxCommon
