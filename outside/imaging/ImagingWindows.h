#pragma once

#include "outside/imaging/SpoolRender.h"

#include <QString>
#include <expected>
#include <memory>

class QCoreApplication;

/// The imaging program's windows, pictures and scans, in the renderer module (Renderer.h says what
/// each does).
namespace imaging {

std::unique_ptr<QCoreApplication> MakeApplicationWithWindows(int& argc, char** argv);
SpoolProgress ShowSpoolProgress();
std::expected<int, QString> ShowFaxImage(const QString& path);
std::expected<void, QString> ConvertToPicture(const QString& path);
std::expected<QString, QString> ScanToScanFolder(int timeoutMs);

} // namespace imaging
