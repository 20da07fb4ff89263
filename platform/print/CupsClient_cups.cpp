/*
 * Asks the CUPS scheduler about its printers and jobs and gives it work, through a libcups that is
 * looked up at run time. A public function first makes sure the library is loaded, then opens a
 * connection of its own, sends its request, copies what it needs out of libcups' structures into
 * Qt types, and frees the rest. Failures come back as spooler error codes, derived from the
 * connection's socket error and from the last IPP status that libcups keeps. That status belongs
 * to the latest request, so it has to be read before another one is made.
 */
#include "platform/core/WinError.h"
#include "platform/print/CupsClient.h"
#include "platform/print/Spooler.h"

#include <algorithm>
#include <cerrno>
#include <cups/cups.h>
#include <dlfcn.h>
#include <memory>

namespace platform::print::cups {

namespace {

// libcups and what it brings (TLS, Kerberos, Avahi: some thirty libraries) are loaded when a
// CUPS printer is first used, not at the start of every program that links the spooler.
struct CupsApi {
    // The types come from cups.h, so a call with the wrong arguments fails to compile. A new
    // function needs a field here and a Resolve() line in LoadedCups(); with the field alone the
    // pointer stays null and the first call through it crashes.
    decltype(&::cupsAddOption) cupsAddOption;
    decltype(&::cupsCancelJob2) cupsCancelJob2;
    decltype(&::cupsCreateJob) cupsCreateJob;
    decltype(&::cupsDoRequest) cupsDoRequest;
    decltype(&::cupsEncryption) cupsEncryption;
    decltype(&::cupsFinishDocument) cupsFinishDocument;
    decltype(&::cupsFreeDests) cupsFreeDests;
    decltype(&::cupsFreeOptions) cupsFreeOptions;
    decltype(&::cupsGetDests2) cupsGetDests2;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest;
    decltype(&::cupsGetOption) cupsGetOption;
    decltype(&::cupsLastError) cupsLastError;
    decltype(&::cupsLastErrorString) cupsLastErrorString;
    decltype(&::cupsServer) cupsServer;
    decltype(&::cupsSetServer) cupsSetServer;
    decltype(&::cupsStartDocument) cupsStartDocument;
    decltype(&::cupsUser) cupsUser;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData;
    decltype(&::httpAssembleURIf) httpAssembleURIf;
    decltype(&::httpClose) httpClose;
    decltype(&::httpConnect2) httpConnect2;
    decltype(&::httpError) httpError;
    decltype(&::httpSetTimeout) httpSetTimeout;
    decltype(&::ippAddInteger) ippAddInteger;
    decltype(&::ippAddResolution) ippAddResolution;
    decltype(&::ippAddString) ippAddString;
    decltype(&::ippAddStrings) ippAddStrings;
    decltype(&::ippDelete) ippDelete;
    decltype(&::ippFindAttribute) ippFindAttribute;
    decltype(&::ippGetCount) ippGetCount;
    decltype(&::ippGetInteger) ippGetInteger;
    decltype(&::ippGetRange) ippGetRange;
    decltype(&::ippGetResolution) ippGetResolution;
    decltype(&::ippGetValueTag) ippGetValueTag;
    decltype(&::ippGetString) ippGetString;
    decltype(&::ippNewRequest) ippNewRequest;
    decltype(&::ippPort) ippPort;
};

// The pointer type is deduced from the CupsApi field passed in, so the cast always fits the
// declaration in cups.h. False for a name the library lacks, which ends the && chain in
// LoadedCups().
template <typename Function> bool Resolve(void* handle, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(::dlsym(handle, name));
    return *function != nullptr;
}

// The library's functions, or null when it cannot be loaded (then no scheduler can be asked).
// It stays loaded for the process's life, as a linked one would.
const CupsApi* LoadedCups()
{
    // A static initialiser runs once, even when several threads arrive together. A failure is kept
    // as well: after one failed load, each later call in this process gets null without another
    // try.
    static const CupsApi* const loaded = []() -> const CupsApi* {
        // RTLD_NOW binds the library's own undefined symbols here, so a broken installation shows
        // as a failed load rather than in the middle of a print job. RTLD_LOCAL keeps its symbols
        // from being used to resolve those of libraries loaded later.
        void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning("cups: %s", ::dlerror());
            return nullptr;
        }
        // Static because its address is returned and used for as long as the process runs.
        static CupsApi api;
        if (Resolve(handle, "cupsAddOption", &api.cupsAddOption)
            && Resolve(handle, "cupsCancelJob2", &api.cupsCancelJob2)
            && Resolve(handle, "cupsCreateJob", &api.cupsCreateJob)
            && Resolve(handle, "cupsDoRequest", &api.cupsDoRequest)
            && Resolve(handle, "cupsEncryption", &api.cupsEncryption)
            && Resolve(handle, "cupsFinishDocument", &api.cupsFinishDocument)
            && Resolve(handle, "cupsFreeDests", &api.cupsFreeDests)
            && Resolve(handle, "cupsFreeOptions", &api.cupsFreeOptions)
            && Resolve(handle, "cupsGetDests2", &api.cupsGetDests2)
            && Resolve(handle, "cupsGetNamedDest", &api.cupsGetNamedDest)
            && Resolve(handle, "cupsGetOption", &api.cupsGetOption)
            && Resolve(handle, "cupsLastError", &api.cupsLastError)
            && Resolve(handle, "cupsLastErrorString", &api.cupsLastErrorString)
            && Resolve(handle, "cupsServer", &api.cupsServer)
            && Resolve(handle, "cupsSetServer", &api.cupsSetServer)
            && Resolve(handle, "cupsStartDocument", &api.cupsStartDocument)
            && Resolve(handle, "cupsUser", &api.cupsUser)
            && Resolve(handle, "cupsWriteRequestData", &api.cupsWriteRequestData)
            && Resolve(handle, "httpAssembleURIf", &api.httpAssembleURIf)
            && Resolve(handle, "httpClose", &api.httpClose)
            && Resolve(handle, "httpConnect2", &api.httpConnect2)
            && Resolve(handle, "httpError", &api.httpError)
            && Resolve(handle, "httpSetTimeout", &api.httpSetTimeout)
            && Resolve(handle, "ippAddInteger", &api.ippAddInteger)
            && Resolve(handle, "ippAddResolution", &api.ippAddResolution)
            && Resolve(handle, "ippAddString", &api.ippAddString)
            && Resolve(handle, "ippAddStrings", &api.ippAddStrings)
            && Resolve(handle, "ippDelete", &api.ippDelete)
            && Resolve(handle, "ippFindAttribute", &api.ippFindAttribute)
            && Resolve(handle, "ippGetCount", &api.ippGetCount)
            && Resolve(handle, "ippGetInteger", &api.ippGetInteger)
            && Resolve(handle, "ippGetRange", &api.ippGetRange)
            && Resolve(handle, "ippGetResolution", &api.ippGetResolution)
            && Resolve(handle, "ippGetValueTag", &api.ippGetValueTag)
            && Resolve(handle, "ippGetString", &api.ippGetString)
            && Resolve(handle, "ippNewRequest", &api.ippNewRequest)
            && Resolve(handle, "ippPort", &api.ippPort))
            return &api;
        // A partly filled table is never handed out: one missing name makes the whole library
        // count as unavailable.
        qWarning("cups: the library lacks a function the spooler calls");
        return nullptr;
    }();
    return loaded;
}

// Only after LoadedCups() answered.
const CupsApi& Cups()
{
    // Dereferences without a check, so a public function has to test LoadedCups() before anything
    // that leads here, Connect() included.
    return *LoadedCups();
}

// Enough for a scheduler on this machine or the network; a hung one ends the call.
constexpr int kConnectTimeoutMs = 5000;
// Bounds a single wait on the connection, not a whole call: a long document sent in many pieces
// may take longer in all, as long as the scheduler keeps taking data.
constexpr double kAnswerTimeoutSeconds = 20.0;

// Lets a Connection close itself on every return path. unique_ptr does not call its deleter for a
// null pointer, so a failed connection needs no special care.
struct HttpClose {
    void operator()(http_t* http) const { Cups().httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

// libcups calls this when a wait has timed out; 0 tells it to give up, any other value would make
// it wait again. The connection then carries ETIMEDOUT, which ErrorAfter() looks for.
int GiveUp(http_t*, void*)
{
    return 0;
}

// A new connection to the scheduler CUPS's settings name now. libcups keeps the server it
// read first for the rest of the thread; forgetting it lets $CUPS_SERVER changes count, and
// leaves other libcups users of this thread to read it afresh too.
Connection Connect()
{
    Cups().cupsSetServer(nullptr);
    // Copied because the pointer leads into libcups' own storage, and the server is forgotten
    // again below.
    const QByteArray server = Cups().cupsServer();
    const int port = Cups().ippPort();
    // No address list is given, so the name is resolved here, with AF_UNSPEC to IPv4 or IPv6
    // alike. The 1 asks for a blocking connection, and the last argument is an unused cancel flag.
    http_t* http = Cups().httpConnect2(server.constData(), port, nullptr, AF_UNSPEC,
        Cups().cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
    Cups().cupsSetServer(nullptr);
    if (http)
        Cups().httpSetTimeout(http, kAnswerTimeoutSeconds, GiveUp, nullptr);
    return Connection(http);
}

// Translates an IPP status into the spooler's codes: a missing object becomes 1905, a destination
// that will not take the job 1906, a scheduler out of reach 1722. A status without a case of its
// own also ends as 1906. Refused permission is not told apart here; DoAdminRequest() does that
// before it comes to this mapping.
std::int32_t ErrorOf(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return kErrorPrinterDeleted;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
    case IPP_STATUS_ERROR_BUSY:
        return kErrorInvalidPrinterState;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL: // what libcups reports for a connection that broke
        return kErrorSchedulerUnavailable;
    default:
        return kErrorInvalidPrinterState;
    }
}

// The error of a request that failed on this connection.
std::int32_t ErrorAfter(http_t* http)
{
    // The socket error goes first because ErrorOf() has no status that leads to the time-out code;
    // without this test a hung scheduler would be reported as something else.
    if (Cups().httpError(http) == ETIMEDOUT)
        return kErrorTimeout;
    return ErrorOf(Cups().cupsLastError());
}

// libcups overwrites this text with its next request, so callers take it before they send anything
// more.
QString LastErrorText()
{
    return QString::fromUtf8(Cups().cupsLastErrorString());
}

// An option that is absent and one that is empty both give an empty string. Callers choose the
// default by the way they compare: != "false" takes a missing value as yes, == "true" takes it as
// no.
QString Option(const cups_dest_t& dest, const char* name)
{
    const char* value = Cups().cupsGetOption(name, dest.num_options, dest.options);
    return value ? QString::fromUtf8(value) : QString();
}

// A connection to the scheduler, or the error when the library or the scheduler cannot be had.
std::expected<Connection, std::int32_t> OpenScheduler()
{
    // Has to come before Connect(), which calls through the function table straight away.
    if (!LoadedCups())
        return std::unexpected(kErrorSchedulerUnavailable);
    Connection http = Connect();
    if (!http)
        return std::unexpected(kErrorSchedulerUnavailable);
    // A Connection cannot be copied; it moves into the result and closes when the caller's result
    // goes out of scope.
    return http;
}

// A request of this user about one object of the scheduler ("/printers/<name>", "/jobs/<id>"),
// named by its URI attribute ("printer-uri", "job-uri").
ipp_t* NewRequest(ipp_op_t operation, const char* uriName, const QString& path)
{
    ipp_t* request = Cups().ippNewRequest(operation);
    char uri[HTTP_MAX_URI];
    // The path is passed as an argument to "%s", so a percent sign in a name is not read as a
    // format. The coding flag escapes what a URI may not hold: "/printers/Front Desk" becomes
    // "/printers/Front%20Desk". "localhost" only fills the host part of the URI; which scheduler
    // is asked depends on the connection the request is sent over.
    Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
        "%s", path.toUtf8().constData());
    // The target URI goes in ahead of the user name, right after the charset and language that
    // ippNewRequest() has put first, as IPP wants the operation attributes ordered.
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri);
    Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
        Cups().cupsUser());
    return request;
}

// Takes the plain destination name; NewRequest() does the escaping, so a name escaped beforehand
// would be escaped twice.
ipp_t* NewPrinterRequest(ipp_op_t operation, const QString& destination)
{
    return NewRequest(operation, "printer-uri", u"/printers/" + destination);
}

// Sends an administrator's request: nothing when it was done, else the error with the
// scheduler's words in *detail (5 when it refuses this user).
std::expected<void, std::int32_t> DoAdminRequest(http_t* http, ipp_t* request, QString* detail)
{
    // cupsDoRequest() frees the request whether it succeeds or not, so callers must not use or
    // delete it afterwards. Only the response is left to free.
    ipp_t* response = Cups().cupsDoRequest(http, request, "/admin/");
    const ipp_status_t status = Cups().cupsLastError();
    Cups().ippDelete(response);
    // The successful IPP statuses lie at or below this one and the errors above it, so a success
    // with remarks, such as ignored attributes, still counts as done.
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return {};
    *detail = LastErrorText();
    // Refusals are picked out first, because ErrorAfter() would turn them into 1906, as if the
    // printer were at fault.
    switch (status) {
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
        return std::unexpected(kErrorAccessDenied);
    default:
        return std::unexpected(ErrorAfter(http));
    }
}

} // namespace

// Copies each destination's options into a record of its own, so nothing in the result points into
// the array that cupsFreeDests() releases.
std::expected<std::vector<Destination>, std::int32_t> ListDestinations()
{
    if (!LoadedCups())
        return std::unexpected(kErrorSchedulerUnavailable);
    const Connection http = Connect();
    if (!http)
        return std::unexpected(kErrorSchedulerUnavailable);
    cups_dest_t* dests = nullptr;
    const int count = Cups().cupsGetDests2(http.get(), &dests);
    // Taken at once, since a count of 0 alone is ambiguous. With a good status or "not found" the
    // scheduler has no printers and the list is empty; with another error the call fails.
    const ipp_status_t status = Cups().cupsLastError();
    std::vector<Destination> list;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        // An instance such as "office/draft" is the queue "office" with other saved options, so it
        // would list the same printer twice.
        if (dest.instance)
            continue;
        Destination d;
        d.name = QString::fromUtf8(dest.name);
        d.deviceUri = Option(dest, "device-uri");
        d.info = Option(dest, "printer-info");
        d.location = Option(dest, "printer-location");
        d.makeAndModel = Option(dest, "printer-make-and-model");
        d.state = Option(dest, "printer-state").toInt();
        // The reasons arrive as one comma-separated text: "media-low,toner-low" gives two entries,
        // and "none" leaves the list empty.
        for (const QString& reason :
            Option(dest, "printer-state-reasons").split(u',', Qt::SkipEmptyParts))
            if (reason != u"none")
                d.reasons.append(reason);
        d.accepting = Option(dest, "printer-is-accepting-jobs") != u"false";
        d.shared = Option(dest, "printer-is-shared") == u"true";
        // The type is a bit mask written as a decimal number: with "6", 6 & 2 is 2, so the printer
        // is remote. A missing value reads as 0, hence local.
        d.remote = (Option(dest, "printer-type").toUInt() & CUPS_PRINTER_REMOTE) != 0;
        d.isDefault = dest.is_default != 0;
        list.push_back(d);
    }
    Cups().cupsFreeDests(count, dests);
    // No destination and an error: the scheduler did not answer the question.
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE
        && status != IPP_STATUS_ERROR_NOT_FOUND)
        return std::unexpected(ErrorOf(status));
    return list;
}

// Checks the destination, creates an empty job, streams the document into it, and returns the id
// only once the finishing answer is good. A failure after the job was created cancels it, so an
// error leaves the caller free to try again without looking for a leftover job, provided the
// cancel reached the scheduler.
std::expected<int, std::int32_t> PrintPdf(const QString& destination, const QString& title,
    int copies, const QByteArray& pdf, QString* detail)
{
    detail->clear();
    if (!LoadedCups()) {
        *detail = QStringLiteral("the CUPS library cannot be loaded");
        return std::unexpected(kErrorSchedulerUnavailable);
    }
    const Connection http = Connect();
    if (!http) {
        *detail = QStringLiteral("CUPS does not answer");
        return std::unexpected(kErrorSchedulerUnavailable);
    }
    const QByteArray name = destination.toUtf8();
    // A stopped destination would keep the job unprinted for as long as it stays stopped;
    // the job fails here instead, where the user can be told.
    cups_dest_t* dest = Cups().cupsGetNamedDest(http.get(), name.constData(), nullptr);
    // No destination together with a good status means that the lookup worked and the name was not
    // in it, so this too is reported as a deleted printer.
    if (!dest) {
        *detail = LastErrorText();
        const ipp_status_t status = Cups().cupsLastError();
        return std::unexpected(
            status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND
                ? kErrorPrinterDeleted
                : ErrorOf(status));
    }
    const bool stopped = Option(*dest, "printer-state").toInt() == IPP_PSTATE_STOPPED;
    const bool accepting = Option(*dest, "printer-is-accepting-jobs") != u"false";
    // Read before cupsFreeDests(), which releases the options it comes from. It is added to the
    // reason when there is one, as in "the printer is stopped: Paused".
    const QString message = Option(*dest, "printer-state-message");
    Cups().cupsFreeDests(1, dest);
    if (stopped || !accepting) {
        *detail = (stopped ? QStringLiteral("the printer is stopped")
                           : QStringLiteral("the printer is not accepting jobs"))
            + (message.isEmpty() ? QString() : u": " + message);
        return std::unexpected(kErrorInvalidPrinterState);
    }

    cups_option_t* options = nullptr;
    int optionCount = 0;
    // cupsAddOption() allocates the array and returns the new count; both go to cupsFreeOptions()
    // after the job is created. The copies are kept within 1 to 999, so 0 becomes 1 and 5000
    // becomes 999.
    optionCount = Cups().cupsAddOption(
        "copies", QByteArray::number(qBound(1, copies, 999)).constData(), optionCount, &options);
    const QByteArray jobTitle = title.toUtf8();
    const int job = Cups().cupsCreateJob(
        http.get(), name.constData(), jobTitle.constData(), optionCount, options);
    Cups().cupsFreeOptions(optionCount, options);
    if (job == 0) {
        *detail = LastErrorText();
        return std::unexpected(ErrorAfter(http.get()));
    }
    // The final 1 marks this as the job's last document, so the scheduler does not keep the job
    // open for another. HTTP_STATUS_CONTINUE means that it is ready for the data.
    bool sent = Cups().cupsStartDocument(
                    http.get(), name.constData(), job, jobTitle.constData(), CUPS_FORMAT_PDF, 1)
        == HTTP_STATUS_CONTINUE;
    constexpr qsizetype kChunk = 64 * 1024;
    // Sends at most 64 KiB at a time and stops at the first piece refused. A document of 150000
    // bytes goes as 65536, 65536 and 18928.
    for (qsizetype at = 0; sent && at < pdf.size(); at += kChunk)
        sent = Cups().cupsWriteRequestData(
                   http.get(), pdf.constData() + at, size_t(qMin(kChunk, pdf.size() - at)))
            == HTTP_STATUS_CONTINUE;
    // Called even after a failed write, to end the request begun above and fetch the scheduler's
    // answer. All pieces sent is not yet a success: the scheduler may still reject the document
    // here.
    const ipp_status_t finished = Cups().cupsFinishDocument(http.get(), name.constData());
    if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *detail = LastErrorText();
        // Worked out before the cancel below, whose own request would replace the last status. The
        // cancel uses a new connection because the first may be broken or stuck in the middle of
        // the document.
        const std::int32_t error = ErrorAfter(http.get());
        // A job left without its document would wait in CUPS for ever.
        if (const Connection again = Connect())
            Cups().cupsCancelJob2(again.get(), name.constData(), job, 0);
        return std::unexpected(error);
    }
    return job;
}

std::expected<void, std::int32_t> SetDestinationPaused(
    const QString& destination, bool paused, QString* detail)
{
    detail->clear();
    const auto http = OpenScheduler();
    if (!http)
        return std::unexpected(http.error());
    // The request is built for the operation that matches the flag and handed over to
    // DoAdminRequest(), while http stays in scope and keeps the connection open until the answer
    // is in.
    return DoAdminRequest(http->get(),
        NewPrinterRequest(paused ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER, destination),
        detail);
}

// Asks for just the state and the two message attributes of one job. A job the scheduler does not
// know is an answer (Forgotten), not an error, so a caller can tell it from a scheduler that could
// not be asked.
std::expected<JobState, std::int32_t> GetJobState(int jobId, QString* detail)
{
    detail->clear();
    const auto opened = OpenScheduler();
    if (!opened)
        return std::unexpected(opened.error());
    const Connection& http = *opened;
    ipp_t* request
        = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", u"/jobs/" + QString::number(jobId));
    static const char* const kAttributes[]
        = { "job-state", "job-printer-state-message", "job-state-message" };
    Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
        nullptr, kAttributes);
    ipp_t* response = Cups().cupsDoRequest(http.get(), request, "/");
    const ipp_status_t status = Cups().cupsLastError();
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        // An error status can come with a response that has to be freed, so the failure path
        // deletes it too. The status was saved above and is tested before the more general
        // ErrorAfter().
        Cups().ippDelete(response);
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            return JobState::Forgotten;
        return std::unexpected(ErrorAfter(http.get()));
    }
    const int state
        = Cups().ippGetInteger(Cups().ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    // The order is a preference: the printer's message about the job is taken if it has text, and
    // the job's own message only fills in when *detail is still empty.
    for (const char* name : { "job-printer-state-message", "job-state-message" }) {
        if (ipp_attribute_t* message = Cups().ippFindAttribute(response, name, IPP_TAG_TEXT);
            message && detail->isEmpty())
            *detail = QString::fromUtf8(Cups().ippGetString(message, 0, nullptr));
    }
    Cups().ippDelete(response);
    // A held job counts as waiting, since it may yet be released. Whatever is not listed,
    // cancelled and aborted jobs among them, ends as Failed.
    switch (state) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
        return JobState::Waiting;
    case IPP_JSTATE_PROCESSING:
        return JobState::Printing;
    case IPP_JSTATE_COMPLETED:
        return JobState::Printed;
    default:
        return JobState::Failed;
    }
}

// When the scheduler answers without naming a policy, the result is an empty string and not an
// error, so callers have to allow for both.
std::expected<QString, std::int32_t> OperationPolicy(const QString& destination)
{
    const auto opened = OpenScheduler();
    if (!opened)
        return std::unexpected(opened.error());
    const Connection& http = *opened;
    ipp_t* request = NewPrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, destination);
    static const char* const kAttributes[] = { "printer-op-policy" };
    Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1,
        nullptr, kAttributes);
    ipp_t* response = Cups().cupsDoRequest(http.get(), request, "/");
    const ipp_status_t status = Cups().cupsLastError();
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        Cups().ippDelete(response);
        return std::unexpected(ErrorAfter(http.get()));
    }
    ipp_attribute_t* policy = Cups().ippFindAttribute(response, "printer-op-policy", IPP_TAG_NAME);
    const QString name
        = policy ? QString::fromUtf8(Cups().ippGetString(policy, 0, nullptr)) : QString();
    Cups().ippDelete(response);
    return name;
}

namespace {

// The IPP value of orientation-requested for landscape; portrait is 3. Used both to read the
// default and to set it.
constexpr int kOrientationLandscape = 4;

// Gives the "<x>x<y>dpi" form that ParseResolution() reads back. A value of 118 by 118 per
// centimetre comes to 299.72 each way and is shown as "300x300dpi".
QString Resolution(ipp_attribute_t* attribute, int at)
{
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    const int x = Cups().ippGetResolution(attribute, at, &y, &units);
    // Dots per centimetre are shown as the dots per inch they come to.
    if (units == IPP_RES_PER_CM)
        return QStringLiteral("%1x%2dpi").arg(qRound(x * 2.54)).arg(qRound(y * 2.54));
    return QStringLiteral("%1x%2dpi").arg(x).arg(y);
}

// Every value of an attribute as text (the first of a name the scheduler reports twice: its
// own default before the driver's).
QStringList Values(ipp_t* response, const char* name)
{
    QStringList values;
    // IPP_TAG_ZERO matches an attribute of any type, which is needed because the value's type is
    // only looked at afterwards. A missing attribute gives an empty list.
    ipp_attribute_t* attribute = Cups().ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!attribute)
        return values;
    const ipp_tag_t tag = Cups().ippGetValueTag(attribute);
    for (int i = 0; i < Cups().ippGetCount(attribute); ++i) {
        if (tag == IPP_TAG_RESOLUTION)
            values << Resolution(attribute, i);
        else if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM)
            values << QString::number(Cups().ippGetInteger(attribute, i));
        else if (tag == IPP_TAG_RANGE) {
            // Only the upper end of a range is kept: copies-supported of 1 to 9999 becomes "9999",
            // which GetDestinationOptions() uses as the largest number of copies.
            int upper = 0;
            (void)Cups().ippGetRange(attribute, i, &upper);
            values << QString::number(upper);
        } else if (const char* text = Cups().ippGetString(attribute, i, nullptr))
            values << QString::fromUtf8(text);
    }
    return values;
}

// Takes "1200x600dpi" as 1200 by 600 and "600dpi" as 600 both ways; text without the "dpi" ending,
// an empty one included, or with a number that is not positive is refused. *x and *y may have been
// changed even when the answer is false.
bool ParseResolution(const QString& text, int* x, int* y)
{
    QString body = text;
    if (!body.endsWith(QStringLiteral("dpi")))
        return false;
    body.chop(3);
    const QStringList parts = body.split(u'x');
    bool okX = false;
    // Starts as true because the short form has no second number whose parsing could set it.
    bool okY = true;
    *x = parts.value(0).toInt(&okX);
    *y = parts.size() > 1 ? parts[1].toInt(&okY) : *x;
    return okX && okY && *x > 0 && *y > 0;
}

} // namespace

// Fetches all attributes in one request and turns them into text with Values(). An attribute the
// destination does not report leaves its list or text empty rather than failing the call.
std::expected<DestinationOptions, std::int32_t> GetDestinationOptions(const QString& destination)
{
    const auto opened = OpenScheduler();
    if (!opened)
        return std::unexpected(opened.error());
    const Connection& http = *opened;
    ipp_t* request = NewPrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, destination);
    static const char* const kAttributes[]
        = { "media-supported", "media-default", "sides-supported", "sides-default",
              "printer-resolution-supported", "printer-resolution-default",
              "orientation-requested-default", "copies-supported", "copies-default" };
    Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
        int(std::size(kAttributes)), nullptr, kAttributes);
    ipp_t* response = Cups().cupsDoRequest(http.get(), request, "/");
    const ipp_status_t status = Cups().cupsLastError();
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        Cups().ippDelete(response);
        return std::unexpected(ErrorAfter(http.get()));
    }
    DestinationOptions options;
    options.media = Values(response, "media-supported");
    // value(0) yields an empty string for an empty list, so a missing default needs no test here
    // or in the lines below, where it converts to the number 0.
    options.mediaDefault = Values(response, "media-default").value(0);
    options.sides = Values(response, "sides-supported");
    options.sidesDefault = Values(response, "sides-default").value(0);
    options.resolutions = Values(response, "printer-resolution-supported");
    options.resolutionDefault = Values(response, "printer-resolution-default").value(0);
    options.landscape = Values(response, "orientation-requested-default").value(0).toInt()
        == kOrientationLandscape;
    // A missing or unreadable count converts to 0 and is raised to 1, so the maximum and the
    // default are at least one copy.
    options.copiesMax = std::max(1, Values(response, "copies-supported").value(0).toInt());
    options.copiesDefault = std::max(1, Values(response, "copies-default").value(0).toInt());
    Cups().ippDelete(response);
    return options;
}

// Sends only the default fields of options; the lists of supported values are not used. Media,
// sides and resolution are left out of the request when they are empty, so the scheduler keeps
// what it has for them.
std::expected<void, std::int32_t> SetDestinationDefaults(
    const QString& destination, const DestinationOptions& options, QString* detail)
{
    detail->clear();
    const auto http = OpenScheduler();
    if (!http)
        return std::unexpected(http.error());
    ipp_t* request = NewPrinterRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, destination);
    if (!options.mediaDefault.isEmpty())
        Cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
            options.mediaDefault.toUtf8().constData());
    if (!options.sidesDefault.isEmpty())
        Cups().ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "sides-default", nullptr,
            options.sidesDefault.toUtf8().constData());
    // Text that cannot be parsed is skipped like an empty one. The unit is always per inch,
    // because Resolution() has already converted values per centimetre.
    if (int x = 0, y = 0; ParseResolution(options.resolutionDefault, &x, &y))
        Cups().ippAddResolution(
            request, IPP_TAG_PRINTER, "printer-resolution-default", IPP_RES_PER_INCH, x, y);
    // Orientation and copies are part of every request, so with landscape unset a destination that
    // had landscape as its default goes to portrait.
    Cups().ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "orientation-requested-default",
        options.landscape ? kOrientationLandscape : 3);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A default of 5 with a maximum of 3 is sent as 3; with a maximum of 0 it is sent as
    // 1.
    Cups().ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "copies-default",
        std::clamp(options.copiesDefault, 1, std::max(1, options.copiesMax)));
    return DoAdminRequest(http->get(), request, detail);
}

} // namespace platform::print::cups
