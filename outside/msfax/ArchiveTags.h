#pragma once

#include <QDateTime>
#include <QString>
#include <expected>
#include <map>

/// What the fax service writes into every image it archives, for the older model's TIFF reader
/// ("FaxTiff.FaxTiff"): the image's first directory holds in ImageDescription (270) one line
/// "Name=value" for each of CallerID, CSID, RecipientName, RecipientNumber, Routing, SenderName
/// and TSID, and in DateTime (306) the local time the call ended ("YYYY:MM:DD HH:MM:SS"). The
/// texts are UTF-8; line breaks inside a value become spaces.
namespace msfax {

/// The reader's property names with their values; ReadArchiveProperties adds "ReceiveTime".
using ArchiveProperties = std::map<QString, QString>;

/// The names written into ImageDescription, in their order there.
inline constexpr const char* kArchivePropertyNames[]
    = { "CallerID", "CSID", "RecipientName", "RecipientNumber", "Routing", "SenderName", "TSID" };

/// Writes the properties (a name not given is written empty) and the time into an archived
/// image; the pages stay as they are, and a failure leaves the image untouched.
std::expected<void, QString> WriteArchiveProperties(
    const QString& path, const ArchiveProperties& properties, const QDateTime& at);

/// The properties of an image, each of the names above and "ReceiveTime"; every value is empty
/// for a file that is no TIFF or carries none.
ArchiveProperties ReadArchiveProperties(const QString& path);

} // namespace msfax
