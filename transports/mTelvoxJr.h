#pragma once

#include <QString>

class CManualReceivedFax;

/// A fax received by hand brought to its two destinations: a copy in the disk inbox
/// ("jr<ID>.tif") and a mail item in the chosen mail folder, keyed so it is made once.
namespace mTelvoxJr {

/// "TELVOXJR" followed by the record's id: the fax id of its mail item.
QString TelvoxJrFaxKey(const QString& id);
/// True only for a successful reception whose file exists.
bool CanImportTelvoxJrFax_(const CManualReceivedFax& fax);
/// Copies the image into the disk inbox unless it is there already; true only when the copy
/// exists afterwards. False for a failed reception, a missing file or no inbox folder.
bool ImportTelvoxJrFax2Disk(const CManualReceivedFax& fax);
/// Files the fax as a received mail item with its image (once per key; an existing item counts
/// as done), forwarded by the rules when forward is set. False when it could not be filed.
bool ImportTelvoxJrFax2Outlook(
    const CManualReceivedFax& fax, const QString& ownName, const QString& ownNumber, bool forward);

} // namespace mTelvoxJr
