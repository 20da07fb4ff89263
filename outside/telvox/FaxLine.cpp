#include "outside/telvox/FaxLine.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <tiffio.h>
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES 0
#include <spandsp.h>
}

namespace telvox {
namespace {

constexpr int kSampleRate = 8000;
constexpr int kBlock = 160; // 20 ms of audio

struct Side {
    fax_state_t* fax = nullptr;
    t30_state_t* t30 = nullptr;
    LineSide which = LineSide::Caller;
    const CallRequest* request = nullptr;
    bool ended = false;
    int result = -1;
    int pages = 0;
    int steps = 0; ///< the call set up and pages ended: what counts as progress
};

void Report(Side* side, FaxState state)
{
    if (side->request->progress)
        side->request->progress(side->which, state, side->pages);
}

void ReportDetails(Side* side, t30_state_t* t30)
{
    if (!side->request->details)
        return;
    t30_stats_t stats;
    t30_get_transfer_statistics(t30, &stats);
    CallDetails details;
    details.bitRate = stats.bit_rate;
    details.yResolution = stats.y_resolution;
    if (const char* id = t30_get_rx_ident(t30))
        details.remoteIdent = QString::fromLatin1(id);
    details.pages = side->pages;
    side->request->details(side->which, details);
}

int PhaseB(t30_state_t* t30, void* user, int)
{
    auto* side = static_cast<Side*>(user);
    ++side->steps;
    ReportDetails(side, t30);
    Report(side, side->which == LineSide::Caller ? kStateSendFdcs : kStateRxNegotiate);
    Report(side, side->which == LineSide::Caller ? kStateSending : kStateRxData);
    return T30_ERR_OK;
}

int PhaseD(t30_state_t* t30, void* user, int)
{
    auto* side = static_cast<Side*>(user);
    t30_stats_t stats;
    t30_get_transfer_statistics(t30, &stats);
    side->pages = side->which == LineSide::Caller ? stats.pages_tx : stats.pages_rx;
    ++side->steps;
    ReportDetails(side, t30);
    Report(side, side->which == LineSide::Caller ? kStatePageEnd : kStateRxPageEnd);
    return T30_ERR_OK;
}

void PhaseE(t30_state_t*, void* user, int completionCode)
{
    auto* side = static_cast<Side*>(user);
    side->ended = true;
    side->result = completionCode;
}

void SetUp(Side* side, bool calling)
{
    side->fax = fax_init(nullptr, calling ? 1 : 0);
    side->t30 = fax_get_t30_state(side->fax);
    const CallRequest& r = *side->request;
    const QByteArray ident = (calling ? r.txIdent : r.rxIdent).left(20).toLatin1();
    t30_set_tx_ident(side->t30, ident.constData());
    t30_set_supported_modems(side->t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
    t30_set_supported_compressions(side->t30,
        T30_SUPPORT_T4_1D_COMPRESSION | T30_SUPPORT_T4_2D_COMPRESSION | T30_SUPPORT_T6_COMPRESSION);
    t30_set_ecm_capability(side->t30, r.ecm ? 1 : 0);
    t30_set_phase_b_handler(side->t30, PhaseB, side);
    t30_set_phase_d_handler(side->t30, PhaseD, side);
    t30_set_phase_e_handler(side->t30, PhaseE, side);
    fax_set_transmit_on_idle(side->fax, 1);
    // spandsp's own log lines would go to stderr of the engine; it has its own log.
    span_log_set_level(fax_get_logging_state(side->fax), SPAN_LOG_NONE);
    span_log_set_level(t30_get_logging_state(side->t30), SPAN_LOG_NONE);
}

bool TiffReadable(const QString& path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r");
    if (!tif)
        return false;
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    return width > 0;
}

} // namespace

int CompletionFromT30(int t30Result)
{
    switch (t30Result) {
    case T30_ERR_OK:
        return kCompleted;
    case T30_ERR_CEDTONE:
    case T30_ERR_T0_EXPIRED:
    case T30_ERR_T1_EXPIRED:
    case T30_ERR_TX_NODIS:
    case T30_ERR_TX_GOTDCN:
        return kErrorConnecting;
    case T30_ERR_CANNOT_TRAIN:
    case T30_ERR_TX_BADDCS:
    case T30_ERR_TX_PHBDEAD:
        return kUnableToTrain;
    case T30_ERR_INCOMPATIBLE:
    case T30_ERR_RX_INCAPABLE:
    case T30_ERR_TX_INCAPABLE:
    case T30_ERR_NORESSUPPORT:
    case T30_ERR_NOSIZESUPPORT:
        return kBadFdis;
    case T30_ERR_TX_PHDDEAD:
    case T30_ERR_TX_T5EXP:
        return kNoResponseMps;
    case T30_ERR_FILEERROR:
    case T30_ERR_NOPAGE:
    case T30_ERR_BADTIFF:
    case T30_ERR_BADPAGE:
    case T30_ERR_BADTAG:
    case T30_ERR_BADTIFFHDR:
        return kInvalidFaxFiles;
    case T30_ERR_CALLDROPPED:
    case T30_ERR_RX_NOCARRIER:
    case T30_ERR_RX_DCNWHY:
    case T30_ERR_RX_DCNDATA:
    case T30_ERR_RX_DCNFAX:
    case T30_ERR_RX_DCNPHD:
    case T30_ERR_RX_DCNRRD:
    case T30_ERR_RX_DCNNORTN:
    case T30_ERR_RETRYDCN:
        return kBadFhng;
    default:
        return kGeneralError;
    }
}

QString CompletionStatusText(int code)
{
    static const std::array<const char*, 28> kTexts = {
        "Completed",
        "No Command Acknowledgement from Modem",
        "Unsupported FaxModem",
        "Error Initializing Modem",
        "Bad FDIS Settings",
        "Error Setting Local ID",
        "Error Dialing",
        "Error connecting to Remote fax",
        "Bad FCSI string",
        "Error receiving negotiated FDIS",
        "Internal State Error",
        "Line Busy",
        "No Dialtone",
        "Didn't Connect",
        "User Cancelled",
        "Bad or missing FPTS",
        "Bad or missing FHNG",
        "FDCS not found",
        "General Modem Error",
        "Invalid Fax Files either the rasdl32.dil is missing or the faxfile defined is invalid "
        "format, or non-existent",
        "Incompatible DLL/Server releases",
        "Modem Command Timeout",
        "No Response to MPS repeated 3 times *(may be resolved by setting flow control on)",
        "No Response to EOP repeated 3 times *(may be resolved by setting flow control on)",
        "Unable to Train with Remote System",
        "Error Opening/Initializing Port",
        "Internal error",
        "No Answer",
    };
    if (code >= 0 && code < static_cast<int>(kTexts.size()))
        return QString::fromLatin1(kTexts[static_cast<size_t>(code)]);
    return QStringLiteral("Unknown, code=%1").arg(code);
}

// spandsp keeps a document's path in a buffer of 256 bytes and cuts a longer one, which then
// names no file. A longer path is handed over through the folder's descriptor instead, whose
// name is short whatever the world root's length.
class SpandspPath {
public:
    explicit SpandspPath(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        if (m_path.size() < kSpandspPathBytes)
            return;
        const QFileInfo info(path);
        m_folder = ::open(
            QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder >= 0)
            m_path = "/proc/self/fd/" + QByteArray::number(m_folder) + '/'
                + QFile::encodeName(info.fileName());
    }
    ~SpandspPath()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    SpandspPath(const SpandspPath&) = delete;
    SpandspPath& operator=(const SpandspPath&) = delete;
    const char* Get() const { return m_path.constData(); }

private:
    static constexpr qsizetype kSpandspPathBytes = 256;
    QByteArray m_path;
    int m_folder = -1;
};

CallResult RunFaxCall(const CallRequest& request)
{
    CallResult out;
    // spandsp would only find a bad document after dialling and training; the engine checks it
    // first so that a broken file costs no call.
    if (request.txFile.isEmpty() || !TiffReadable(request.txFile)) {
        out.completion = kInvalidFaxFiles;
        out.rxCompletion = kDidNotConnect;
        return out;
    }

    Side caller;
    caller.which = LineSide::Caller;
    caller.request = &request;
    Side answerer;
    answerer.which = LineSide::Answerer;
    answerer.request = &request;
    SetUp(&caller, true);
    SetUp(&answerer, false);
    const SpandspPath txFile(request.txFile);
    const SpandspPath rxFile(request.rxFile);
    t30_set_tx_file(caller.t30, txFile.Get(), -1, -1);
    t30_set_rx_file(answerer.t30, rxFile.Get(), -1);

    awgn_state_t* noise = nullptr;
    if (request.faults.noise)
        noise = awgn_init_dbm0(nullptr, 1234567, request.faults.noiseLevelDbm0);
    const long long cutSamples = request.faults.cutAfterMs < 0
        ? -1
        : static_cast<long long>(request.faults.cutAfterMs) * kSampleRate / 1000;

    Report(&caller, kStateSendInit);
    Report(&caller, kStateSendDialing);
    Report(&answerer, kStateAnswering);

    std::array<int16_t, kBlock> toAnswerer {};
    std::array<int16_t, kBlock> toCaller {};
    long long samples = 0;
    bool cancelled = false;
    // A long fax takes as long as its pages need: the line only gives up on a call that has
    // stopped moving, never on one that is merely long.
    const long long withoutPage
        = static_cast<long long>(request.limits.secondsWithoutPage) * kSampleRate;
    const long long silent = static_cast<long long>(request.limits.secondsSilent) * kSampleRate;
    long long lastStep = 0;
    long long lastSound = 0;
    int steps = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!(caller.ended && answerer.ended)) {
        if (request.cancel && request.cancel->load()) {
            cancelled = true;
            break;
        }
        if (caller.steps + answerer.steps != steps) {
            steps = caller.steps + answerer.steps;
            lastStep = samples;
        }
        if (samples - lastStep >= withoutPage || samples - lastSound >= silent) {
            out.stalled = true;
            break;
        }
        const int n1 = fax_tx(caller.fax, toAnswerer.data(), kBlock);
        const int n2 = fax_tx(answerer.fax, toCaller.data(), kBlock);
        for (int i = n1; i < kBlock; ++i)
            toAnswerer[static_cast<size_t>(i)] = 0;
        for (int i = n2; i < kBlock; ++i)
            toCaller[static_cast<size_t>(i)] = 0;
        const bool cut = cutSamples >= 0 && samples >= cutSamples;
        for (int i = 0; i < kBlock; ++i) {
            auto& a = toAnswerer[static_cast<size_t>(i)];
            auto& b = toCaller[static_cast<size_t>(i)];
            if (cut) {
                a = 0;
                b = 0;
            }
            if (noise) {
                a = static_cast<int16_t>(std::clamp(a + awgn(noise), -32768, 32767));
                b = static_cast<int16_t>(std::clamp(b + awgn(noise), -32768, 32767));
            }
            if (a != 0 || b != 0)
                lastSound = samples + kBlock;
        }
        fax_rx(answerer.fax, toAnswerer.data(), kBlock);
        fax_rx(caller.fax, toCaller.data(), kBlock);
        samples += kBlock;
        if (request.pace > 0 && samples % (kSampleRate / 10) == 0) {
            const double due = static_cast<double>(samples) / kSampleRate / request.pace;
            const double spent
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (due > spent)
                QThread::usleep(static_cast<unsigned long>((due - spent) * 1e6));
        }
    }
    if (!caller.ended)
        t30_terminate(caller.t30);
    if (!answerer.ended)
        t30_terminate(answerer.t30);

    t30_stats_t txStats;
    t30_stats_t rxStats;
    t30_get_transfer_statistics(caller.t30, &txStats);
    t30_get_transfer_statistics(answerer.t30, &rxStats);
    out.t30Result = caller.result;
    out.rxT30Result = answerer.result;
    out.completion = cancelled ? kUserCancelled
        : caller.ended         ? CompletionFromT30(caller.result)
                               : kInternalError;
    out.rxCompletion = cancelled ? kUserCancelled
        : answerer.ended         ? CompletionFromT30(answerer.result)
                                 : kInternalError;
    out.bitRate = txStats.bit_rate;
    out.pagesSent = txStats.pages_tx;
    out.pagesReceived = rxStats.pages_rx;
    out.xResolution = rxStats.x_resolution;
    out.yResolution = rxStats.y_resolution;
    out.ecmUsed = txStats.error_correcting_mode != 0;
    if (const char* id = t30_get_rx_ident(caller.t30))
        out.remoteIdSeenByCaller = QString::fromLatin1(id);
    if (const char* id = t30_get_rx_ident(answerer.t30))
        out.remoteIdSeenByAnswerer = QString::fromLatin1(id);
    out.audioSeconds = static_cast<double>(samples) / kSampleRate;
    Report(&caller, out.completion == kCompleted ? kStateComplete : kStateError);
    Report(&answerer, out.rxCompletion == kCompleted ? kStateComplete : kStateError);
    Report(&caller, kStatePortShut);
    Report(&answerer, kStatePortShut);

    if (noise)
        awgn_free(noise);
    fax_free(caller.fax);
    fax_free(answerer.fax);
    return out;
}

} // namespace telvox
