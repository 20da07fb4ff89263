#pragma once

#include <QString>
#include <expected>

/// Scanning one page through SANE's scanimage, as the imaging program's "scan2;" does it.
namespace imaging {

/// The per-user scan folder ("Korvane/QvilOffice/FaxScan" under the application data folder),
/// created when missing.
QString ScanFolder();

/// The first "FaxScan<n>.bmp" (n from 1) of the folder that does not exist; "" when none of a
/// million is free.
QString FirstFreeScanFile(const QString& folder);

/// Scans one page from SANE's default device into the file, as a BMP picture. The file is
/// written only when the whole page arrived: a scanner that fails or disappears half-way, no
/// scanner at all, or a scan that does not end within timeoutMs leave no file and give the
/// reason (with what scanimage said).
std::expected<void, QString> ScanPage(const QString& target, int timeoutMs);

} // namespace imaging
