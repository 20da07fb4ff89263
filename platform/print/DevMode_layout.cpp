// The device mode's page layout: Qt's page types are Gui's, so this part of the device mode
// lives in the platform's GUI library.
#include "platform/print/DevMode.h"

#include <QPageLayout>
#include <QPageSize>

namespace platform::print {

QPageLayout DevMode::PageLayout() const
{
    QPageSize::PageSizeId page = QPageSize::Letter;
    if (fields & kDmPaperSize) {
        if (paperSize == kDmPaperA4)
            page = QPageSize::A4;
        else if (paperSize == kDmPaperLegal)
            page = QPageSize::Legal;
    }
    const bool landscape = (fields & kDmOrientation) && orientation == kDmOrientLandscape;
    return QPageLayout(QPageSize(page), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0));
}

} // namespace platform::print
