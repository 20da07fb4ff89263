#include "outside/faxtiff/FaxTiff.h"

#include "outside/faxtiff/T4Encoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <tiffio.h>
}

namespace faxtiff {
namespace {

// A bound on the directories keeps a looping IFD chain from running forever.
constexpr int kMaxPages = 10000;
constexpr const char* kOwnT4Software = "QvilOffice imaging";

// Each byte with its bits in the other order.
constexpr auto kReversedBits = [] {
    std::array<unsigned char, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (byte & (1 << bit))
                table[byte] |= static_cast<unsigned char>(0x80 >> bit);
        }
    }
    return table;
}();

// libtiff and its codecs (JPEG, WebP, LERC, JBIG, ...: some ten libraries) are loaded when the
// first fax image is read or written, not at the start of every program that links this file:
// most runs of the main program touch no fax image.
struct LibTiff {
    decltype(&::TIFFClientOpen) ClientOpen;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFFlushData) FlushData;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFOpen) Open;
    decltype(&::TIFFReadDirectory) ReadDirectory;
    decltype(&::TIFFReadRawStrip) ReadRawStrip;
    decltype(&::TIFFReadScanline) ReadScanline;
    decltype(&::TIFFRewriteDirectory) RewriteDirectory;
    decltype(&::TIFFScanlineSize) ScanlineSize;
    decltype(&::TIFFSetDirectory) SetDirectory;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler;
    decltype(&::TIFFSetField) SetField;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler;
    decltype(&::TIFFWriteDirectory) WriteDirectory;
    decltype(&::TIFFWriteRawStrip) WriteRawStrip;
    decltype(&::TIFFWriteScanline) WriteScanline;
};

template <typename Function> bool Resolve(void* handle, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(::dlsym(handle, name));
    return *function != nullptr;
}

// The library's functions, or null when it cannot be loaded (then no image can be read or
// written). It stays loaded for the process's life, as a linked one would.
const LibTiff* LoadedLibTiff()
{
    static const LibTiff* const loaded = []() -> const LibTiff* {
        void* handle = ::dlopen(QVIL_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning("faxtiff: %s", ::dlerror());
            return nullptr;
        }
        static LibTiff api;
        if (Resolve(handle, "TIFFClientOpen", &api.ClientOpen)
            && Resolve(handle, "TIFFClose", &api.Close)
            && Resolve(handle, "TIFFFlushData", &api.FlushData)
            && Resolve(handle, "TIFFGetField", &api.GetField)
            && Resolve(handle, "TIFFGetFieldDefaulted", &api.GetFieldDefaulted)
            && Resolve(handle, "TIFFOpen", &api.Open)
            && Resolve(handle, "TIFFReadDirectory", &api.ReadDirectory)
            && Resolve(handle, "TIFFReadRawStrip", &api.ReadRawStrip)
            && Resolve(handle, "TIFFReadScanline", &api.ReadScanline)
            && Resolve(handle, "TIFFRewriteDirectory", &api.RewriteDirectory)
            && Resolve(handle, "TIFFScanlineSize", &api.ScanlineSize)
            && Resolve(handle, "TIFFSetDirectory", &api.SetDirectory)
            && Resolve(handle, "TIFFSetErrorHandler", &api.SetErrorHandler)
            && Resolve(handle, "TIFFSetField", &api.SetField)
            && Resolve(handle, "TIFFSetWarningHandler", &api.SetWarningHandler)
            && Resolve(handle, "TIFFWriteDirectory", &api.WriteDirectory)
            && Resolve(handle, "TIFFWriteRawStrip", &api.WriteRawStrip)
            && Resolve(handle, "TIFFWriteScanline", &api.WriteScanline))
            return &api;
        qWarning("faxtiff: %s lacks a function the fax image format calls", QVIL_LIBTIFF_SONAME);
        return nullptr;
    }();
    return loaded;
}

QString LibTiffMissingText()
{
    return QStringLiteral("the TIFF library %1 cannot be loaded")
        .arg(QLatin1StringView(QVIL_LIBTIFF_SONAME));
}

// Only after LoadedLibTiff() answered.
const LibTiff& Tiff()
{
    return *LoadedLibTiff();
}

// libtiff reports through global handlers; our callers get the error texts we form ourselves.
void QuietLibTiff()
{
    Tiff().SetErrorHandler(nullptr);
    Tiff().SetWarningHandler(nullptr);
}

// The system's words for a failure, as ": No space left on device"; "" for none (0).
QString SystemReason(int error)
{
    return error == 0 ? QString() : u": " + QString::fromLocal8Bit(std::strerror(error));
}

bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool HasImage(const FaxPage& page)
{
    return page.width > 0 && page.height > 0
        && page.bits.size() == static_cast<qsizetype>(page.BytesPerRow()) * page.height;
}

void SetPageTags(TIFF* tif, Coding coding, const FaxPage& page, int number, int count)
{
    Tiff().SetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    Tiff().SetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    Tiff().SetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    Tiff().SetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    Tiff().SetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    Tiff().SetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // Two-dimensional coding is what fax machines and modems send (T.4 MR), so no
    // transcoding is needed on the wire; fill bits put every EOL on a byte boundary, as the
    // fax image format asks.
    Tiff().SetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    Tiff().SetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    Tiff().SetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    Tiff().SetField(tif, TIFFTAG_XRESOLUTION, page.xDpi);
    Tiff().SetField(tif, TIFFTAG_YRESOLUTION, page.yDpi);
    Tiff().SetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    Tiff().SetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
    Tiff().SetField(
        tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(number), static_cast<uint16_t>(count));
    if (coding == Coding::OwnT4) {
        Tiff().SetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        Tiff().SetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        Tiff().SetField(tif, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
        Tiff().SetField(tif, TIFFTAG_SOFTWARE, kOwnT4Software);
    } else {
        Tiff().SetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    }
}

// Rows go to libtiff one by one from a buffer of its own, which it may change.
bool WriteRows(TIFF* tif, const FaxPage& page)
{
    QByteArray row(page.BytesPerRow(), '\0');
    for (int y = 0; y < page.height; ++y) {
        std::memcpy(row.data(), page.bits.constData() + static_cast<qsizetype>(y) * row.size(),
            static_cast<size_t>(row.size()));
        if (Tiff().WriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0)
            return false;
    }
    return true;
}

// Threads for work on many pages: no more than the cores this process may use.
int PageThreads(size_t items)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = sched_getaffinity(0, sizeof(set), &set) == 0
        ? CPU_COUNT(&set)
        : static_cast<int>(std::thread::hardware_concurrency());
    constexpr int kMaxThreads = 8;
    return std::max(
        1, std::min({ static_cast<int>(std::min<size_t>(items, kMaxThreads)), usable }));
}

// Runs work(thread, first, end) on `threads` threads for contiguous ranges of 0 .. count-1.
void RunInRanges(
    size_t count, int threads, const std::function<void(size_t first, size_t end)>& work)
{
    if (threads <= 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> running;
    const size_t share = count / static_cast<size_t>(threads);
    const size_t rest = count % static_cast<size_t>(threads);
    size_t first = 0;
    for (int t = 0; t < threads; ++t) {
        const size_t end = first + share + (static_cast<size_t>(t) < rest ? 1 : 0);
        running.emplace_back([&work, first, end] { work(first, end); });
        first = end;
    }
    for (std::thread& thread : running)
        thread.join();
}

// Runs work(index) for 0 .. count-1 on `threads` threads, each taking the next index when it
// is free, so a thread slowed by other programs holds back no share of its own.
void RunEach(size_t count, int threads, const std::function<void(size_t index)>& work)
{
    std::atomic<size_t> next = 0;
    RunInRanges(static_cast<size_t>(threads), threads, [&](size_t, size_t) {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    });
}

// A TIFF in memory, so a page is coded by libtiff exactly as into a file, off any file.
struct MemoryTiff {
    QByteArray data;
    qint64 position = 0;
};

tmsize_t MemoryTiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    const qint64 n
        = std::max<qint64>(0, std::min<qint64>(size, file->data.size() - file->position));
    std::memcpy(buffer, file->data.constData() + file->position, static_cast<size_t>(n));
    file->position += n;
    return n;
}

tmsize_t MemoryTiffWrite(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    if (file->position + size > file->data.size())
        file->data.resize(file->position + size);
    std::memcpy(file->data.data() + file->position, buffer, static_cast<size_t>(size));
    file->position += size;
    return size;
}

toff_t MemoryTiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryTiff*>(handle);
    const qint64 base = whence == SEEK_CUR ? file->position
        : whence == SEEK_END               ? file->data.size()
                                           : 0;
    file->position = base + static_cast<qint64>(offset);
    return static_cast<toff_t>(file->position);
}

int MemoryTiffClose(thandle_t)
{
    return 0;
}

toff_t MemoryTiffSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<MemoryTiff*>(handle)->data.size());
}

int MemoryTiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void MemoryTiffUnmap(thandle_t, void*, toff_t)
{
}

// The strip libtiff codes for the page in a LibTiffRows image: the page is written row by row
// into a TIFF in memory with the tags the writer gives it, and its strip taken out.
std::expected<QByteArray, QString> EncodeLibTiffRows(const FaxPage& page)
{
    if (!HasImage(page))
        return std::unexpected(QStringLiteral("the page has no image or a wrong size"));
    MemoryTiff file;
    TIFF* tif = Tiff().ClientOpen("memory", "w", &file, MemoryTiffRead, MemoryTiffWrite,
        MemoryTiffSeek, MemoryTiffClose, MemoryTiffSize, MemoryTiffMap, MemoryTiffUnmap);
    if (!tif)
        return std::unexpected(QStringLiteral("the page cannot be coded"));
    SetPageTags(tif, Coding::LibTiffRows, page, 0, 1);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    const bool ok = WriteRows(tif, page) && Tiff().FlushData(tif) == 1
        && Tiff().GetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1
        && Tiff().GetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && offsets && counts
        && offsets[0] + counts[0] <= static_cast<uint64_t>(file.data.size());
    QByteArray strip = ok
        ? file.data.mid(static_cast<qsizetype>(offsets[0]), static_cast<qsizetype>(counts[0]))
        : QByteArray();
    Tiff().Close(tif);
    if (!ok)
        return std::unexpected(QStringLiteral("the page cannot be coded"));
    return strip;
}

} // namespace

qsizetype FaxPage::BlackPixels() const
{
    qsizetype count = 0;
    const int bpr = BytesPerRow();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(bits.constData()) + y * bpr;
        for (int i = 0; i < bpr; ++i)
            count += std::popcount(static_cast<unsigned>(row[i]));
    }
    return count;
}

struct Writer::Impl {
    Coding coding = Coding::OwnT4;
    QString target;
    QString temporary;
    TIFF* tif = nullptr;
    int pageCount = 0;
    int written = 0;
};

Writer::Writer(Coding coding)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->coding = coding;
}

Writer::~Writer()
{
    Abandon();
}

bool Writer::Open(const QString& target, int pageCount, QString* error)
{
    Abandon();
    if (!LoadedLibTiff()) {
        *error = LibTiffMissingText();
        return false;
    }
    QuietLibTiff();
    m_impl->target = target;
    m_impl->temporary = target + QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
    m_impl->pageCount = pageCount;
    m_impl->written = 0;
    QFile::remove(m_impl->temporary);
    // libtiff leaves the system's reason in errno; a full disk is said so, not only "cannot".
    errno = 0;
    m_impl->tif = Tiff().Open(QFile::encodeName(m_impl->temporary).constData(), "w");
    if (!m_impl->tif) {
        *error = QStringLiteral("cannot create %1").arg(m_impl->target) + SystemReason(errno);
        return false;
    }
    return true;
}

bool Writer::AddPage(const FaxPage& page, QString* error)
{
    if (m_impl->coding == Coding::OwnT4) {
        auto strip = EncodePage(page);
        if (!strip) {
            *error = QStringLiteral("page %1: %2").arg(m_impl->written + 1).arg(strip.error());
            return false;
        }
        return AddEncodedPage(page, *strip, error);
    }
    TIFF* tif = m_impl->tif;
    if (!tif) {
        *error = QStringLiteral("the fax image is not open");
        return false;
    }
    if (!HasImage(page)) {
        *error = QStringLiteral("page %1: the page has no image or a wrong size")
                     .arg(m_impl->written + 1);
        return false;
    }
    SetPageTags(tif, m_impl->coding, page, m_impl->written, m_impl->pageCount);
    errno = 0;
    if (!WriteRows(tif, page) || !Tiff().WriteDirectory(tif)) {
        *error
            = QStringLiteral("cannot write page %1").arg(m_impl->written + 1) + SystemReason(errno);
        return false;
    }
    ++m_impl->written;
    return true;
}

bool Writer::AddEncodedPage(const FaxPage& page, const QByteArray& strip, QString* error)
{
    TIFF* tif = m_impl->tif;
    if (!tif) {
        *error = QStringLiteral("the fax image is not open");
        return false;
    }
    SetPageTags(tif, m_impl->coding, page, m_impl->written, m_impl->pageCount);
    errno = 0;
    if (Tiff().WriteRawStrip(tif, 0, const_cast<char*>(strip.constData()), strip.size()) < 0
        || !Tiff().WriteDirectory(tif)) {
        *error
            = QStringLiteral("cannot write page %1").arg(m_impl->written + 1) + SystemReason(errno);
        return false;
    }
    ++m_impl->written;
    return true;
}

std::expected<QByteArray, QString> EncodePage(const FaxPage& page, Coding coding)
{
    if (coding == Coding::LibTiffRows) {
        if (!LoadedLibTiff())
            return std::unexpected(LibTiffMissingText());
        return EncodeLibTiffRows(page);
    }
    if (!HasImage(page))
        return std::unexpected(QStringLiteral("the page has no image or a wrong size"));
    // Two rows in four are coded from their neighbour at fine resolution, one in two at
    // standard, as fax machines do.
    const int k = page.yDpi > 150 ? 4 : 2;
    return EncodeT4TwoD(reinterpret_cast<const unsigned char*>(page.bits.constData()), page.width,
        page.height, page.BytesPerRow(), k);
}

std::expected<std::vector<QByteArray>, QString> EncodePages(
    const std::vector<FaxPage>& pages, Coding coding)
{
    if (coding == Coding::LibTiffRows) {
        if (!LoadedLibTiff())
            return std::unexpected(LibTiffMissingText());
        // Set once here: libtiff's handlers are global, and the threads below only read them.
        QuietLibTiff();
    }
    std::vector<QByteArray> strips(pages.size());
    std::vector<QString> failures(pages.size());
    RunEach(pages.size(), PageThreads(pages.size()), [&](size_t i) {
        auto strip = coding == Coding::LibTiffRows ? EncodeLibTiffRows(pages[i])
                                                   : EncodePage(pages[i], coding);
        if (strip)
            strips[i] = std::move(*strip);
        else
            failures[i] = strip.error();
    });
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!failures[i].isEmpty())
            return std::unexpected(QStringLiteral("page %1: %2").arg(i + 1).arg(failures[i]));
    }
    return strips;
}

bool Writer::Commit(QString* error)
{
    if (!m_impl->tif) {
        *error = QStringLiteral("the fax image is not open");
        return false;
    }
    if (m_impl->written == 0) {
        *error = QStringLiteral("the fax image has no page");
        Abandon();
        return false;
    }
    Tiff().Close(m_impl->tif);
    m_impl->tif = nullptr;
    const QByteArray from = QFile::encodeName(m_impl->temporary);
    const QByteArray to = QFile::encodeName(m_impl->target);
    errno = 0;
    if (!SyncFile(m_impl->temporary) || std::rename(from.constData(), to.constData()) != 0) {
        *error = QStringLiteral("cannot put %1 in place").arg(m_impl->target) + SystemReason(errno);
        QFile::remove(m_impl->temporary);
        return false;
    }
    return true;
}

void Writer::Abandon()
{
    if (m_impl->tif) {
        Tiff().Close(m_impl->tif);
        m_impl->tif = nullptr;
        QFile::remove(m_impl->temporary);
    }
}

namespace {

// Decodes the current directory's rows into the page, whose size and photometric the header
// scan set; false when libtiff cannot decode them.
bool DecodeRows(TIFF* tif, TiffPage& page, QByteArray& row)
{
    FaxPage& bitmap = page.bitmap;
    const int bpr = bitmap.BytesPerRow();
    bitmap.bits.resize(static_cast<qsizetype>(bpr) * bitmap.height);
    // Rows of exactly the page's width, the usual case, are decoded in place.
    const auto scanline = static_cast<qsizetype>(Tiff().ScanlineSize(tif));
    const bool inPlace = scanline == bpr;
    if (!inPlace)
        row.resize(scanline);
    // Padding bits beyond the width carry no image; they are cleared so equal pages
    // compare equal.
    const auto lastMask
        = static_cast<char>(bitmap.width % 8 ? 0xFF << (8 - bitmap.width % 8) : 0xFF);
    for (int y = 0; y < bitmap.height; ++y) {
        char* dst = bitmap.bits.data() + static_cast<qsizetype>(y) * bpr;
        if (Tiff().ReadScanline(tif, inPlace ? dst : row.data(), static_cast<uint32_t>(y), 0) < 0)
            return false;
        if (!inPlace)
            std::copy_n(row.constData(), bpr, dst);
        if (page.photometric == PHOTOMETRIC_MINISBLACK) {
            for (int i = 0; i < bpr; ++i)
                dst[i] = static_cast<char>(~dst[i]);
        }
        dst[bpr - 1] = static_cast<char>(dst[bpr - 1] & lastMask);
    }
    return true;
}

} // namespace

std::expected<std::vector<TiffPage>, QString> ReadPages(const QString& path)
{
    return ReadPages(path, {});
}

namespace {

// The end-of-line codes of a one-dimensionally or two-dimensionally coded strip, most
// significant bit first: eleven or more zeros and a one, which no code of a row holds.
qsizetype CountEndsOfLine(const QByteArray& strip)
{
    qsizetype ends = 0;
    int zeros = 0;
    for (const char byte : strip) {
        const auto bits = static_cast<unsigned char>(byte);
        if (bits == 0) {
            zeros += 8;
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            if (bits & (1 << bit)) {
                ends += zeros >= 11 ? 1 : 0;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
    }
    return ends;
}

} // namespace

std::optional<std::vector<CodedPage>> OwnT4PagesAsLibTiffRows(const QString& path)
{
    if (!LoadedLibTiff())
        return std::nullopt;
    QuietLibTiff();
    const QByteArray name = QFile::encodeName(path);
    TIFF* tif = Tiff().Open(name.constData(), "r");
    if (!tif)
        return std::nullopt;
    std::vector<CodedPage> pages;
    bool own = true;
    do {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t rowsPerStrip = 0;
        uint16_t bps = 0;
        uint16_t spp = 0;
        uint16_t compression = 0;
        uint16_t photometric = 0;
        uint16_t fillOrder = 0;
        uint16_t unit = 0;
        uint32_t g3 = 0;
        float xres = 0;
        float yres = 0;
        const char* software = nullptr;
        uint64_t* counts = nullptr;
        // Exactly the tags SetPageTags writes for the imaging program's coding: its strip is
        // then what coding its decoded rows again would give, bit for bit.
        own = Tiff().GetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1
            && Tiff().GetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1 && width > 0 && height > 0
            && width <= 10000 && height <= 30000
            && Tiff().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps) == 1 && bps == 1
            && Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) == 1 && spp == 1
            && Tiff().GetField(tif, TIFFTAG_COMPRESSION, &compression) == 1
            && compression == COMPRESSION_CCITTFAX3
            && Tiff().GetField(tif, TIFFTAG_GROUP3OPTIONS, &g3) == 1
            && g3 == (GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS)
            && Tiff().GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1
            && photometric == PHOTOMETRIC_MINISWHITE
            && Tiff().GetField(tif, TIFFTAG_FILLORDER, &fillOrder) == 1
            && fillOrder == FILLORDER_MSB2LSB
            && Tiff().GetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1 && unit == RESUNIT_INCH
            && Tiff().GetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1 && xres > 0
            && Tiff().GetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 && yres > 0
            && Tiff().GetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) == 1
            && rowsPerStrip >= height && Tiff().GetField(tif, TIFFTAG_SOFTWARE, &software) == 1
            && software && std::strcmp(software, kOwnT4Software) == 0
            && Tiff().GetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts
            && counts[0] > 0 && counts[0] < (uint64_t { 1 } << 30);
        if (!own)
            break;
        CodedPage page;
        page.page.width = static_cast<int>(width);
        page.page.height = static_cast<int>(height);
        page.page.xDpi = xres;
        page.page.yDpi = yres;
        page.strip.resize(static_cast<qsizetype>(counts[0]));
        own = Tiff().ReadRawStrip(tif, 0, page.strip.data(), static_cast<tmsize_t>(counts[0]))
            == static_cast<tmsize_t>(counts[0]);
        // A strip damaged on the way (zeroed, cut short) lacks the end-of-line codes of its
        // rows: it is decoded instead, which tells where.
        own = own && CountEndsOfLine(page.strip) == height;
        if (!own)
            break;
        // The engine's coding stores the same bits least significant first.
        for (char& byte : page.strip)
            byte = static_cast<char>(kReversedBits[static_cast<unsigned char>(byte)]);
        pages.push_back(std::move(page));
        own = pages.size() < kMaxPages;
    } while (own && Tiff().ReadDirectory(tif));
    Tiff().Close(tif);
    if (!own || pages.empty())
        return std::nullopt;
    return pages;
}

std::expected<std::vector<TiffPage>, QString> ReadPages(const QString& path, const PageTaker& take)
{
    if (!LoadedLibTiff())
        return std::unexpected(LibTiffMissingText());
    QuietLibTiff();
    if (!QFileInfo(path).isFile())
        return std::unexpected(QStringLiteral("%1 does not exist").arg(path));
    const QByteArray name = QFile::encodeName(path);
    TIFF* tif = Tiff().Open(name.constData(), "r");
    if (!tif)
        return std::unexpected(QStringLiteral("%1 is not a TIFF image").arg(path));
    // First the directories alone, which are cheap; the rows, which are not, are decoded
    // afterwards on several threads. The error is the one a reading in page order meets
    // first: a page that cannot be decoded before the directory that stops the scan wins.
    std::vector<TiffPage> pages;
    QString failure;
    do {
        const int index = static_cast<int>(pages.size());
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t bps = 1;
        uint16_t spp = 1;
        uint16_t compression = 1;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        uint32_t g3 = 0;
        Tiff().GetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        Tiff().GetField(tif, TIFFTAG_IMAGELENGTH, &height);
        Tiff().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        Tiff().GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        Tiff().GetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        if (compression == COMPRESSION_CCITTFAX3)
            Tiff().GetField(tif, TIFFTAG_GROUP3OPTIONS, &g3);
        // Bounds keep a hostile header from asking for gigabytes.
        if (width == 0 || height == 0 || width > 10000 || height > 30000) {
            failure = QStringLiteral("page %1 has an impossible size").arg(index + 1);
            break;
        }
        if (bps != 1 || spp != 1) {
            failure = QStringLiteral("page %1 is not bilevel").arg(index + 1);
            break;
        }
        TiffPage page;
        page.compression = compression;
        page.photometric = photometric;
        page.group3Options = static_cast<int>(g3);
        FaxPage& bitmap = page.bitmap;
        bitmap.width = static_cast<int>(width);
        bitmap.height = static_cast<int>(height);
        float xres = 0;
        float yres = 0;
        uint16_t unit = RESUNIT_INCH;
        Tiff().GetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        const float perInch = unit == RESUNIT_CENTIMETER ? 2.54F : 1.0F;
        bitmap.xDpi
            = Tiff().GetField(tif, TIFFTAG_XRESOLUTION, &xres) && xres > 0 ? xres * perInch : 0;
        bitmap.yDpi
            = Tiff().GetField(tif, TIFFTAG_YRESOLUTION, &yres) && yres > 0 ? yres * perInch : 0;
        if (Tiff().ScanlineSize(tif) < bitmap.BytesPerRow()) {
            failure = QStringLiteral("page %1 has a bad row size").arg(index + 1);
            break;
        }
        pages.push_back(std::move(page));
        if (pages.size() >= kMaxPages) {
            failure = QStringLiteral("%1 holds too many pages").arg(path);
            break;
        }
    } while (Tiff().ReadDirectory(tif));
    Tiff().Close(tif);

    // Each thread reads its own range of pages through a handle of its own.
    std::vector<char> undecodable(pages.size(), 0);
    RunInRanges(pages.size(), PageThreads(pages.size()), [&](size_t first, size_t end) {
        if (first == end)
            return;
        TIFF* own = Tiff().Open(name.constData(), "r");
        bool positioned = own && Tiff().SetDirectory(own, static_cast<tdir_t>(first)) == 1;
        QByteArray row;
        for (size_t i = first; i < end; ++i) {
            if (i > first)
                positioned = positioned && Tiff().ReadDirectory(own) == 1;
            undecodable[i] = !positioned || !DecodeRows(own, pages[i], row);
            if (!undecodable[i] && take)
                take(i, pages[i]);
        }
        if (own)
            Tiff().Close(own);
    });
    const auto bad = std::find(undecodable.begin(), undecodable.end(), 1);
    if (bad != undecodable.end()) {
        failure = QStringLiteral("page %1 cannot be decoded")
                      .arg(std::distance(undecodable.begin(), bad) + 1);
    }
    if (!failure.isEmpty())
        return std::unexpected(QStringLiteral("%1: %2").arg(path, failure));
    if (pages.empty())
        return std::unexpected(QStringLiteral("%1 holds no page").arg(path));
    return pages;
}

namespace {

// An ASCII tag's text; ours are written as UTF-8.
QString AsciiTag(TIFF* tif, ttag_t tag)
{
    const char* text = nullptr;
    if (Tiff().GetField(tif, tag, &text) != 1 || !text)
        return {};
    return QString::fromUtf8(text);
}

// TIFF texts end at their first NUL; nothing is cut off unseen.
QByteArray AsciiBytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', ' ');
    return bytes;
}

} // namespace

std::expected<void, QString> WriteTextTags(const QString& path, const TextTags& tags)
{
    if (!LoadedLibTiff())
        return std::unexpected(LibTiffMissingText());
    QuietLibTiff();
    const QString temporary
        = path + QStringLiteral(".tags%1").arg(QCoreApplication::applicationPid());
    QFile::remove(temporary);
    if (!QFile::copy(path, temporary))
        return std::unexpected(QStringLiteral("cannot copy %1").arg(path));
    TIFF* tif = Tiff().Open(QFile::encodeName(temporary).constData(), "r+");
    if (!tif) {
        QFile::remove(temporary);
        return std::unexpected(QStringLiteral("%1 is not a TIFF image").arg(path));
    }
    // Only the first directory is rewritten, at the file's end; the pages' data stay where
    // they are.
    const QByteArray description = AsciiBytes(tags.description);
    const QByteArray dateTime = AsciiBytes(tags.dateTime);
    bool ok = Tiff().SetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData()) == 1;
    if (ok && !dateTime.isEmpty())
        ok = Tiff().SetField(tif, TIFFTAG_DATETIME, dateTime.constData()) == 1;
    ok = ok && Tiff().RewriteDirectory(tif) == 1;
    Tiff().Close(tif);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
    if (!ok || !SyncFile(temporary) || std::rename(from.constData(), to.constData()) != 0) {
        QFile::remove(temporary);
        return std::unexpected(QStringLiteral("cannot write the texts of %1").arg(path));
    }
    return {};
}

std::expected<TextTags, QString> ReadTextTags(const QString& path)
{
    if (!LoadedLibTiff())
        return std::unexpected(LibTiffMissingText());
    QuietLibTiff();
    if (!QFileInfo(path).isFile())
        return std::unexpected(QStringLiteral("%1 does not exist").arg(path));
    TIFF* tif = Tiff().Open(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return std::unexpected(QStringLiteral("%1 is not a TIFF image").arg(path));
    TextTags tags { AsciiTag(tif, TIFFTAG_IMAGEDESCRIPTION), AsciiTag(tif, TIFFTAG_DATETIME) };
    Tiff().Close(tif);
    return tags;
}

} // namespace faxtiff
