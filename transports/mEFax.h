#pragma once

#include "main_services/mEFax.h"

#include <QString>
#include <QStringList>
#include <cstdint>

/// The e-mail-to-fax transport: each fax number becomes an address of the chosen service, the
/// fax image travels as the mail's attachment through the mail store's Outbox, and the TPC
/// service's coverage table "TPC.ini" of the install folder tells which numbers it serves.
namespace mEFax {

/// The address a fax number gets at a provider (0 TPC, 1 to 5 the others); empty for another
/// provider or a number without digits. The name makes TPC's local part: only ASCII letters,
/// digits, ".", "-" and "_" stay, anything else becomes "_", so a name cannot add recipients.
QString EFaxAddress(std::int32_t provider, const QString& number, const QString& name);

/// A recipient as the mail names them: "Name <address>", or the address alone for a blank
/// name. The characters that would split the line or end the name ("<", ">", ";", ",", quotes,
/// "@", ":", brackets, backslashes and control characters) become blanks.
QString EFaxRecipient(const QString& name, const QString& address);

/// Sends the fax as an e-mail: numbers and names are 1-based and parallel, each recipient
/// named in the mail by EFaxRecipient, the mail's subject the fax's, files the TIFF images to
/// attach. True once the mail waits in the Outbox (what the
/// mail server does with it for each address, the mail program tells); after that the fax image is
/// printed when printerName is set (pages: -1 or 0 every page, else the limit), a copy is kept
/// in "EFaxes" of the sent-faxes folder, and the add-in is asked to send at once. Failures are
/// logged under "mEFax::SendEFax"; false while no mail was made.
bool SendEFax(std::int32_t provider, const QStringList& numbers, const QStringList& names,
    const QString& subject, const QStringList& files, const QString& faxImage,
    const QString& printerName, std::int32_t pages);
/// Why the last SendEFax of this process made no mail, for the user; "" when it did not fail.
QString SendEFaxFailure();

/// Sends a text command to the add-in's hidden window, waiting for the mail program as for any
/// companion window (mFaxCommon::SendToCompanion: a mail program that does not answer within
/// 10 s gets it all the same, is named once, and the result is true); false (and no log) when
/// the window is not there, false with a log line under "mEFax.NotifyOutlookAddin" when the
/// send fails.
bool NotifyOutlookAddin(const QString& command);

/// The characters "0" to "9" of the text, in order.
QString DigitsOnly(const QString& text);

/// A new 15-character base name for a kept copy: days since 30 December 1899 and seconds
/// since midnight (five digits each), then five random hex digits.
QString NewEFaxFileName();

/// True when TPC covers the number (international, and its digits after the prefix begin with
/// the digits of a key of "TPC.ini"). With showMessages the user is told why not. Failures
/// are logged under "mEFax.IsTPCCoveraged" and give false.
bool IsTPCCoveraged(const QString& number, bool showMessages);

} // namespace mEFax
