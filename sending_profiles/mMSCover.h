#pragma once

#include "main_services/mFaxCommon.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>

class QPainter;

/// The fax service's cover pages (".cov"): drawn by the service's own client onto the page of
/// a fax print job of its own, whose pixels are copied onto another printer's page or into a
/// picture. The job is only a drawing surface: it is abandoned, never sent. In a world root
/// where the service is not set up (no fax printer of its driver) the page is drawn by the
/// same renderer directly, without the connection and the job.
namespace mMSCover {

/// The page with the language's sample texts in every field, scaled to width x height. A null
/// image when the page cannot be drawn: no service connection or print job (each logged under
/// "mCoverRender::RenderMSCover"), or, without the service, a page that cannot be read.
QImage RenderMSCover(const QString& path, int width, int height);

/// Prints the page with the fax's fields as one page on the printer (driver and port are not
/// used by the spooler). False, without a log line, when the page cannot be drawn or the
/// printer's document cannot be started or ended; nothing is left printed then.
bool PrintMSCover(const QString& path, const QString& device, const QString& driver,
    const QString& port, const UserInfo& sender, const QString& number, const QString& name,
    const QString& subject, const QString& note, std::int32_t pageCount, const QDateTime& sendTime);

/// Draws the page onto an open page of a printer, stretched over the painter's viewport. False,
/// logged under "mCoverRender::PrintMSCover_" with the failing call's name and error, when the
/// service cannot be reached, its print job not started or the page not drawn; a page drawn
/// with a value the service calls invalid (error 87) is copied all the same.
bool PrintMSCover_(QPainter& target, const QString& path, const UserInfo& sender,
    const QString& number, const QString& name, const QString& subject, const QString& note,
    std::int32_t pageCount, const QDateTime& sendTime);

/// The source page (a device context's surface) scaled to width x height. A page of 256
/// palette entries gives a picture with that palette; any other is halftoned into colour.
/// Writes "DeviceCaps.log" for the source first.
QImage DCToPicture(const QImage& source, int width, int height);

/// The picture of a bitmap, holding the palette's colours when one is given.
QImage BitmapToPicture(const QImage& bitmap, const QList<QRgb>& palette);

/// Writes "DeviceCaps.log" in the install folder: the device's 22 capabilities, one
/// "<NAME> = <value>" line each, CR LF. Errors are ignored.
void DumpDeviceCaps(const QImage& dc);

} // namespace mMSCover
