#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <expected>
#include <memory>

/// The pages of a PDF document printed as they are: each page becomes a one-page PDF of the
/// printer's paper that holds the page's own content and resources (fonts, images, forms)
/// copied, not drawn, so the imaging program draws its vectors straight at fax resolution.
namespace imaging {

class PdfPageCopy {
public:
    /// Parses a PDF held in bytes. An error text for bytes that are not a readable PDF, one
    /// encrypted with a password, and one without pages. An encrypted document that opens
    /// without a password is copied decrypted.
    static std::expected<std::unique_ptr<PdfPageCopy>, QString> Load(
        const QByteArray& bytes, const QString& name);

    ~PdfPageCopy();
    PdfPageCopy(const PdfPageCopy&) = delete;
    PdfPageCopy& operator=(const PdfPageCopy&) = delete;

    int PageCount() const;
    /// Page index (0-based) as a one-page PDF of the layout's paper: the page at its physical
    /// size (its crop box, turned by its rotation), shrunk to fit the paper when it is larger,
    /// centred across and at the top, with the appearances of the annotations that print over
    /// it. An error text when the index is out of range, the page or an object it uses is
    /// damaged, it shows an annotation the reader draws in its own way (without an appearance,
    /// or made anew from a form field's value), or the copy would be larger than a spool record.
    std::expected<QByteArray, QString> CopyPage(int index, const QPageLayout& layout) const;

private:
    struct Impl;
    explicit PdfPageCopy(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace imaging
