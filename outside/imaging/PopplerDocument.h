#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <memory>

class PDFDoc;

namespace imaging {

/// Opens a PDF held in bytes with poppler, whose process-wide settings are made on first use
/// and whose own messages about damaged files are silenced (ours report them). The bytes must
/// outlive the document: its stream points into them. An error text naming `name` for bytes
/// that are empty or above kMaxPdfBytes, not a readable PDF, encrypted with a password, or
/// without pages.
std::expected<std::unique_ptr<PDFDoc>, QString> OpenPopplerDocument(
    const QByteArray& bytes, const QString& name);

} // namespace imaging
