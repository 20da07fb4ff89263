#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QImage;

/// Fax images as the suite's stand-ins store them: one-bit pages 1728 pixels wide at fax
/// resolution, in TIFF Class F (CCITT Group 3, two-dimensional coding, photometric
/// min-is-white, one directory per page, one strip per page), written and read with libtiff.
namespace faxtiff {

/// Width of every fax page: the T.4 standard line of 215 mm at 204 dpi.
constexpr int kFaxWidth = 1728;
constexpr float kFaxXDpi = 204.0F;
constexpr float kFineYDpi = 196.0F;
constexpr float kDraftYDpi = 98.0F;

/// One bilevel page; rows of (width + 7) / 8 bytes, most significant bit first, 1 = black.
struct FaxPage {
    int width = 0;
    int height = 0;
    float xDpi = kFaxXDpi;
    float yDpi = kFineYDpi;
    QByteArray bits;

    int BytesPerRow() const { return (width + 7) / 8; }
    /// The number of black pixels; for tests and sanity checks.
    qsizetype BlackPixels() const;
    bool operator==(const FaxPage& other) const = default;
};

/// How a writer codes its pages. The two kinds are the two stand-ins' stored formats; each
/// keeps its files byte for byte as its readers have always seen them.
enum class Coding {
    /// Coded here (T.4 MR, every second or fourth row one-dimensional), most significant bit
    /// first, as one raw strip, with orientation, clean-fax-data and software tags: the
    /// imaging program's images.
    OwnT4,
    /// Coded by libtiff row by row, least significant bit first: the modem engine's store.
    LibTiffRows,
};

/// Writes a multi-page fax image under a temporary name beside the target and puts it in
/// place only by Commit: a failure or a crash never leaves a partial image under the target's
/// name, so nobody mistakes half a fax for a whole one.
class Writer {
public:
    explicit Writer(Coding coding = Coding::OwnT4);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// Opens the temporary file; false and *error when it cannot be created or libtiff, which
    /// is loaded on the first image read or written, cannot be loaded.
    [[nodiscard]] bool Open(const QString& target, int pageCount, QString* error);
    /// Appends one page; false and *error when libtiff fails or the page is not 1-bit data of
    /// its stated size.
    [[nodiscard]] bool AddPage(const FaxPage& page, QString* error);
    /// Appends a page already coded by EncodePage in the writer's coding (its bits are not
    /// looked at), so pages coded on several threads, or written to several images, are coded
    /// once; the image is byte for byte what AddPage writes.
    [[nodiscard]] bool AddEncodedPage(const FaxPage& page, const QByteArray& strip, QString* error);
    /// Closes, syncs and renames the file onto the target (replacing it); false and *error
    /// when any step fails, and then the target is left as it was.
    [[nodiscard]] bool Commit(QString* error);
    /// Drops the temporary file; the target is left as it was. Also done by the destructor.
    void Abandon();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The page's image data as a writer of that coding codes it (CCITT G3 2-D with fill bits, one
/// strip); an error text when the page has no image or its bits do not match its size, or
/// libtiff cannot be loaded. Safe to call on several threads at once.
std::expected<QByteArray, QString> EncodePage(const FaxPage& page, Coding coding = Coding::OwnT4);

/// Every page coded by EncodePage, on several threads; the first failing page's error text
/// ("page N: ...").
std::expected<std::vector<QByteArray>, QString> EncodePages(
    const std::vector<FaxPage>& pages, Coding coding);

/// One page of a fax image as read back, with the tags a fax reader looks at.
struct TiffPage {
    FaxPage bitmap; ///< xDpi and yDpi are 0 when the file gives none
    int compression = 0; ///< the TIFF compression tag (3 = CCITT G3, 4 = CCITT G4)
    int photometric = 0; ///< 0 = min-is-white
    int group3Options = 0;
};

/// Reads every page of a bilevel TIFF (any compression libtiff decodes); bits past a page's
/// width are white. An error text when the file is missing, is not a TIFF, holds no page or
/// more than 10000, or holds a page that is not bilevel, is of impossible size or cannot be
/// decoded, or when libtiff cannot be loaded; never a partial result.
std::expected<std::vector<TiffPage>, QString> ReadPages(const QString& path);
/// Called with each page (numbered from 0) as soon as it is decoded, on the thread that
/// decoded it: several at once, in no order. What it leaves in the page is what ReadPages
/// gives back.
using PageTaker = std::function<void(size_t index, TiffPage& page)>;
/// As ReadPages, handing each page to `take` once decoded, so work on the pages (coding them
/// again, say) runs on the decoding threads while the page is at hand.
std::expected<std::vector<TiffPage>, QString> ReadPages(const QString& path, const PageTaker& take);

/// A page's size and resolution (no bits) and its strip in one coding.
struct CodedPage {
    FaxPage page;
    QByteArray strip;
};
/// The pages of an image the imaging program wrote (Coding::OwnT4, told by its tags), each
/// strip as Coding::LibTiffRows codes the same page: the same bits in the other order, so
/// nothing is decoded or coded again. std::nullopt when a page is not such a page, or the file
/// cannot be read: such pages are decoded and coded.
std::optional<std::vector<CodedPage>> OwnT4PagesAsLibTiffRows(const QString& path);

/// The texts an image carries in its first directory besides its pages: ImageDescription (270)
/// and DateTime (306, "YYYY:MM:DD HH:MM:SS"), as UTF-8.
struct TextTags {
    QString description;
    QString dateTime; ///< not written when empty
};
/// Sets the texts of the image's first directory on a copy that is then renamed over it: the
/// pages stay byte for byte, and a failure leaves the image as it was. An error text when the
/// file is no TIFF or cannot be written.
std::expected<void, QString> WriteTextTags(const QString& path, const TextTags& tags);
/// The texts of the image's first directory ("" for a missing one); an error text when the
/// file is missing or no TIFF.
std::expected<TextTags, QString> ReadTextTags(const QString& path);

/// A 1-bit image as a fax page; the image's colour table says which index is black, and bits
/// past the width are left white. An empty image gives an empty page.
FaxPage FromMonoImage(const QImage& mono, float xDpi, float yDpi);
/// The page as a 1-bit image (index 1 black) with its resolution.
QImage ToMonoImage(const FaxPage& page);

} // namespace faxtiff
