#pragma once

#include "main_services/mFaxCommon.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <cstdint>

class QPainter;

/// The fax service's cover pages (".cov"): drawn by the service's own renderer onto a fax page
/// of its print job, whose pixels are copied onto another printer's page or into a picture.
namespace mMSCover {

/// The page with the language's sample texts in every field, scaled to width x height; a null
/// image (logged under "mCoverRender::RenderMSCover") when the page cannot be read.
QImage RenderMSCover(const QString& path, int width, int height);

/// Prints the page with the fax's fields as one page on the printer (driver and port are not
/// used by the spooler). False, without a log line, when the page cannot be read or the
/// printer's document cannot be started or ended; nothing is left printed then.
bool PrintMSCover(const QString& path, const QString& device, const QString& driver,
    const QString& port, const UserInfo& sender, const QString& number, const QString& name,
    const QString& subject, const QString& note, std::int32_t pageCount, const QDateTime& sendTime);

/// Draws the page onto an open page of a printer, stretched over the painter's viewport. False,
/// logged under "mCoverRender::PrintMSCover_", when the page cannot be read.
bool PrintMSCover_(QPainter& target, const QString& path, const UserInfo& sender,
    const QString& number, const QString& name, const QString& subject, const QString& note,
    std::int32_t pageCount, const QDateTime& sendTime);

} // namespace mMSCover
