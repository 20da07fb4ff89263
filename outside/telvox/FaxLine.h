#pragma once

#include <QString>
#include <atomic>
#include <functional>

/// The virtual phone line: one call between a calling and an answering fax endpoint, run as a
/// real T.30 session between two spandsp fax modems joined back to back on an audio path. The
/// audio runs as fast as the processor allows (or at a set multiple of real time), so what the
/// answering side writes is exactly what the protocol delivered.
namespace telvox {

/// Faults a test can put on the line.
struct LineFaults {
    bool noise = false; ///< add white noise at noiseLevelDbm0 to both directions
    float noiseLevelDbm0 = -40.0F;
    int cutAfterMs = -1; ///< the line goes silent after this much call time; -1 never
};

/// The engine's progress states as the fax monitor names them (FAXST_...).
enum FaxState : int {
    kStateError = 0,
    kStateOk = 1,
    kStateInit = 2,
    kStateSendInit = 4,
    kStateSendDialing = 5,
    kStateSendFdcs = 13,
    kStateSending = 14,
    kStatePageEnd = 15,
    kStatePortShut = 16,
    kStateAbort = 17,
    kStateComplete = 18,
    kStateInitRx = 19,
    kStateAnswering = 21,
    kStateRxNegotiate = 22,
    kStateRxData = 23,
    kStateRxPageEnd = 24,
};

/// The engine's completion codes (what a fax's status index holds).
enum CompletionCode : int {
    kCompleted = 0,
    kErrorConnecting = 7,
    kBadFdis = 9,
    kLineBusy = 11,
    kDidNotConnect = 13,
    kUserCancelled = 14,
    kBadFhng = 16,
    kGeneralError = 18,
    kInvalidFaxFiles = 19,
    kNoResponseMps = 22,
    kUnableToTrain = 24,
    kInternalError = 26,
    kNoAnswer = 27,
};

enum class LineSide { Caller, Answerer };

/// How long, in line time, the line lets a call go on without progress before it hangs up.
/// A call that progresses goes on for as long as its pages need.
struct LineLimits {
    int secondsWithoutPage = 600; ///< no page ended on either side (nor the call set up)
    int secondsSilent = 60; ///< neither end sent a sound
};

/// What a side of the call knows of it after the training and after each page.
struct CallDetails {
    int bitRate = 0;
    int yResolution = 0; ///< pixels per metre
    QString remoteIdent; ///< the other side's station id
    int pages = 0;
};

struct CallRequest {
    QString txFile; ///< TIFF Class F sent by the caller
    QString txIdent; ///< the caller's station id (TSI)
    QString rxFile; ///< where the answerer writes what it receives
    QString rxIdent; ///< the answerer's station id (CSI)
    bool ecm = true;
    LineFaults faults;
    double pace = 0; ///< 0: as fast as possible; else audio seconds per wall-clock second
    LineLimits limits;
    /// Called on the calling thread at each state change with the pages done so far.
    std::function<void(LineSide, FaxState, int pages)> progress;
    /// Called on the calling thread before the progress of the training and of each page.
    std::function<void(LineSide, const CallDetails&)> details;
    const std::atomic<bool>* cancel = nullptr; ///< set by another thread to hang up
};

struct CallResult {
    int completion = kInternalError; ///< engine code for the caller's side
    int rxCompletion = kInternalError; ///< engine code for the answerer's side
    int t30Result = -1; ///< spandsp's code, caller side
    int rxT30Result = -1;
    int bitRate = 0;
    int pagesSent = 0;
    int pagesReceived = 0;
    int xResolution = 0; ///< pixels per metre, last page
    int yResolution = 0;
    bool ecmUsed = false;
    QString remoteIdSeenByCaller; ///< the answerer's CSI
    QString remoteIdSeenByAnswerer; ///< the caller's TSI
    double audioSeconds = 0;
    bool stalled = false; ///< the line hung up for lack of progress (see LineLimits)
};

/// Runs one call to its end, or until it makes no progress for as long as the limits allow;
/// the answerer's file then holds the pages that arrived whole. Never throws; a missing or
/// unreadable document gives the completion code kInvalidFaxFiles and an answerer that received no
/// page.
CallResult RunFaxCall(const CallRequest& request);

/// The engine completion code of a spandsp T.30 result.
int CompletionFromT30(int t30Result);

/// The engine's completion text of a code ("Completed", "Line Busy", ...).
QString CompletionStatusText(int code);

} // namespace telvox
