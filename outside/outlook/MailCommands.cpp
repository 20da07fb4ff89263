/*
 * Carries out the commands on mails for the windows that offer them. A mail is mostly reached
 * through its automation members, asked by name with MailGet and MailTextOf, which turn a failure
 * into an empty value; the store is opened directly where the mail's folder, the account or the
 * Outbox status counts, and DeleteMails works on the store it is given. MailHead and MailText make
 * the head and the text that ForwardMail and PrintMailItem both draw on. AskOver shows the message
 * boxes and counts them in g_asking, which MailWindowAsks reads.
 */
#include "outside/outlook/MailCommands.h"

#include "outside/outlook/FolderViews.h"
#include "outside/outlook/MailPrint.h"
#include "outside/outlook/MailStore.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/Spooler.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextDocumentFragment>
#include <QWidget>

namespace outlook {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

// The sender as mail stores keep it: the sender's name, else whom the message was sent for.
constexpr std::int32_t kTagSenderName = 0x0C1A001E;
constexpr std::int32_t kTagSentRepresentingName = 0x0042001E;

// A missing object and a failed call both give an empty Variant, so lookups can be chained (the
// mail's Parent, then its EntryID) without a test at each step. The price is that a caller cannot
// tell a failure from an empty value.
Variant MailGet(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    if (!object)
        return Variant();
    return object->InvokeByName(name, InvokeKind::PropertyGet, args).value_or(Variant());
}

QString MailTextOf(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    return MailGet(object, name, std::move(args)).ToText().value_or(QString());
}

// The message boxes the mail program's windows show now.
int g_asking = 0;

// The kind of the folder the mail lies in (a DefaultFolderKind, 0 for another folder), and the
// store it is in.
struct MailPlace {
    // Null when the mail's folder or the store could not be reached; test it before using it, as
    // kind is 0 then too.
    std::shared_ptr<MailStore> store;
    int kind = 0;
};

MailPlace PlaceOf(const DispatchPtr& mail)
{
    bool ok = false;
    const std::int64_t folder
        = MailTextOf(MailGet(mail, QStringLiteral("Parent")).ToObject(), QStringLiteral("EntryID"))
              .toLongLong(&ok);
    // A folder's entry id is a decimal number in this store. An object without a parent gives
    // empty text, which does not parse, and ends here without opening the store.
    if (!ok)
        return {};
    const auto store = MailStore::OpenShared();
    if (!store)
        return {};
    const auto info = (*store)->Folder(folder);
    return { *store, info ? info->kind : 0 };
}

// Where a mail of the Outbox stands: why it is still there and what happens next, as its row
// says it; "waiting to be sent" while nothing went wrong.
QString StatusOf(const MailStore& store, const DispatchPtr& mail)
{
    const auto message = store.Load(MailTextOf(mail, QStringLiteral("EntryID")));
    const QString status = message
        ? OutboxStatus(*message, QDateTime::currentDateTime(), StatusShownIn::MailWindow)
        : QString();
    return status.isEmpty() ? QStringLiteral("waiting to be sent") : status;
}

} // namespace

std::vector<MailHeadField> MailHead(const DispatchPtr& mail)
{
    QString from;
    // The first tag that gives a name wins; the second is asked only while from is still empty.
    for (const std::int32_t tag : { kTagSenderName, kTagSentRepresentingName }) {
        if (from.isEmpty())
            from = MailTextOf(mail, QStringLiteral("Fields"), { Variant(tag) });
    }
    const MailPlace place = PlaceOf(mail);
    // A mail waiting to go is from the account it goes out from.
    if (from.isEmpty() && place.store && place.kind == kFolderOutbox)
        from = place.store->ReadAccount().address;
    std::vector<MailHeadField> head {
        { QStringLiteral("txtFrom"), QStringLiteral("From:"), from },
        { QStringLiteral("txtTo"), QStringLiteral("To:"), MailTextOf(mail, QStringLiteral("To")) },
        { QStringLiteral("txtSubject"), QStringLiteral("Subject:"),
            MailTextOf(mail, QStringLiteral("Subject")) },
    };
    // A mail of the Outbox was not sent: it is headed by why it is still there.
    if (place.store && place.kind == kFolderOutbox) {
        head.push_back({ QStringLiteral("txtStatus"), QStringLiteral("Status:"),
            StatusOf(*place.store, mail) });
        // Returns before the time is looked up, so a head has exactly one of txtStatus, txtSent
        // and txtReceived, and it comes last.
        return head;
    }
    // A mail sent is headed by when it was sent: it was never received here.
    const bool sent = HoldsOutgoing(place.kind);
    const Variant when
        = MailGet(mail, sent ? QStringLiteral("SentOn") : QStringLiteral("ReceivedTime"));
    // A value that is no date, or an invalid one, leaves the field's text empty; the field itself
    // stays in the head.
    const auto* time = std::get_if<QDateTime>(&when.Raw());
    head.push_back({ sent ? QStringLiteral("txtSent") : QStringLiteral("txtReceived"),
        sent ? QStringLiteral("Sent:") : QStringLiteral("Received:"),
        time && time->isValid() ? QLocale().toString(*time, QLocale::ShortFormat) : QString() });
    return head;
}

QString MailText(const DispatchPtr& mail)
{
    const QString body = MailTextOf(mail, QStringLiteral("Body"));
    // A body of nothing but white space counts as none, so the HTML part is tried before the mail
    // is taken as empty.
    if (!body.trimmed().isEmpty())
        return body;
    // A picture stands in the text as the words it gives for itself, not as the placeholder
    // character the HTML reader leaves, which a forward would mail as the whole text.
    static const QRegularExpression picture(
        QStringLiteral(R"re(<img\b[^>]*>)re"), QRegularExpression::CaseInsensitiveOption);
    // The value may stand in double quotes, in single quotes or bare, each with a capture of its
    // own. Only one of the three can match, so joining all three below gives the value whichever
    // way it was written.
    static const QRegularExpression alt(
        QStringLiteral(R"re(\balt\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QString html = MailTextOf(mail, QStringLiteral("HTMLBody"));
    QString words;
    // Where the HTML not yet copied begins. Each turn copies what lies between the last picture
    // and this one, then steps past the picture's tag; the rest after the last picture is added
    // behind the loop.
    qsizetype at = 0;
    for (auto it = picture.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch tag = it.next();
        words += html.mid(at, tag.capturedStart() - at);
        at = tag.capturedEnd();
        const QRegularExpressionMatch said = alt.match(tag.captured());
        const QString name = said.captured(1) + said.captured(2) + said.captured(3);
        // A picture whose alt is "Logo" becomes [Logo]; one with a blank alt or none vanishes. The
        // name goes in as it stands in the HTML, since fromHtml below decodes its entities
        // together with the rest.
        if (!name.trimmed().isEmpty())
            words += u'[' + name + u']';
    }
    words += html.mid(at);
    QString text = QTextDocumentFragment::fromHtml(words).toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

std::expected<DispatchPtr, QString> NewMail(const DispatchPtr& application)
{
    const DispatchPtr session = MailGet(application, QStringLiteral("Session")).ToObject();
    if (!session)
        return std::unexpected(QStringLiteral("the mail store cannot be opened"));
    std::vector<Variant> drafts { Variant(std::int32_t(kFolderDrafts)) };
    auto folder
        = session->InvokeByName(QStringLiteral("GetDefaultFolder"), InvokeKind::Method, drafts);
    if (!folder)
        return std::unexpected(folder.error().description);
    const DispatchPtr items = MailGet(folder->ToObject(), QStringLiteral("Items")).ToObject();
    if (!items)
        return std::unexpected(QStringLiteral("Drafts cannot be read"));
    std::vector<Variant> kind { Variant(QStringLiteral("IPM.Note")) };
    auto made = items->InvokeByName(QStringLiteral("Add"), InvokeKind::Method, kind);
    // A call that succeeds but gives no object is a failure too. It needs words of its own,
    // because made.error() may be read only when made holds no value.
    if (!made || !made->ToObject())
        return std::unexpected(made ? QStringLiteral("no new mail") : made.error().description);
    return made->ToObject();
}

std::expected<DispatchPtr, QString> ForwardMail(const DispatchPtr& mail)
{
    std::vector<Variant> none;
    // Without a mail the result is a success holding nothing, so it falls into the "no new mail"
    // case below instead of needing a check of its own.
    auto made = mail ? mail->InvokeByName(QStringLiteral("Forward"), InvokeKind::Method, none)
                     : platform::com::InvokeResult(Variant());
    const DispatchPtr forward = made ? made->ToObject() : nullptr;
    if (!forward)
        return std::unexpected(made ? QStringLiteral("no new mail") : made.error().description);
    const std::vector<MailHeadField> head = MailHead(mail);
    QString text = QStringLiteral("\n\n-----Original Message-----\n");
    // Whose it was first, then when, as mail programs head a forward.
    for (const char* name : { "txtFrom", "txtReceived", "txtSent", "txtTo", "txtSubject" }) {
        // MailHead's order is From, To, Subject and then the time, so the fields are looked up by
        // name to bring the time forward. txtStatus is not among the names: why a mail still waits
        // in the Outbox does not go out with its forward.
        for (const MailHeadField& field : head) {
            if (field.control == QLatin1StringView(name) && !field.value.isEmpty())
                text += field.caption + u' ' + field.value + u'\n';
        }
    }
    text += u'\n' + MailText(mail);
    // Only the text: the HTML part of the mail forwarded would go out in place of what the user
    // writes, which the window takes as text.
    const std::pair<const char*, QString> values[]
        = { { "HTMLBody", QString() }, { "Body", text } };
    // A refused put returns before the Save below, so a forward with only part of its contents set
    // is not saved from here.
    for (const auto& [member, value] : values) {
        std::vector<Variant> args { Variant(value) };
        if (auto put
            = forward->InvokeByName(QLatin1StringView(member), InvokeKind::PropertyPut, args);
            !put)
            return std::unexpected(put.error().description);
    }
    if (auto saved = forward->InvokeByName(QStringLiteral("Save"), InvokeKind::Method, none);
        !saved)
        return std::unexpected(saved.error().description);
    return forward;
}

std::expected<void, QString> PrintMailItem(const DispatchPtr& mail)
{
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0 || printer.isEmpty())
        return std::unexpected(QStringLiteral("there is no default printer."));
    MailPrintout printout;
    for (const MailHeadField& field : MailHead(mail)) {
        // The subject is kept apart from the other fields because PrintMail uses it as the job's
        // title and as the heading on the page.
        if (field.control == u"txtSubject")
            printout.subject = field.value;
        else
            printout.fields.emplace_back(field.caption, field.value);
    }
    const DispatchPtr list = MailGet(mail, QStringLiteral("Attachments")).ToObject();
    const int count = MailGet(list, QStringLiteral("Count")).ToInt32().value_or(0);
    // The attachments are counted from 1, as in the application's object model. A count that
    // cannot be read is taken as 0, and the mail is then printed without the names.
    for (int i = 1; i <= count; ++i) {
        std::vector<Variant> at { Variant(std::int32_t(i)) };
        const DispatchPtr a = list->InvokeByName(QStringLiteral("Item"), InvokeKind::Method, at)
                                  .value_or(Variant())
                                  .ToObject();
        const QString name = MailTextOf(a, QStringLiteral("FileName"));
        printout.attachments << (name.isEmpty() ? MailTextOf(a, QStringLiteral("DisplayName"))
                                                : name);
    }
    printout.body = MailText(mail);
    if (auto printed = PrintMail(printer, printout); !printed)
        return std::unexpected(printed.error());
    return {};
}

// Works in two passes. The first loads every mail and notes those already in Deleted Items; the
// second, after the question, moves or removes them. An id that cannot be loaded therefore stops
// the command before anything has changed.
std::expected<bool, QString> DeleteMails(MailStore& store, const QStringList& entryIds,
    const std::function<bool(const QString& question)>& confirm)
{
    const auto bin = store.DefaultFolder(kFolderDeletedItems);
    if (!bin)
        return std::unexpected(bin.error().text);
    // Where each mail is now: another process may have moved it.
    std::vector<MessageData> mails;
    QStringList forGood;
    for (const QString& id : entryIds) {
        auto mail = store.Load(id);
        if (!mail)
            return std::unexpected(mail.error().text);
        if (mail->folderId == bin->id) {
            const QString subject = mail->Prop(tags::kSubject).ToText().value_or(QString());
            forGood << (subject.isEmpty() ? QStringLiteral("Untitled") : subject);
        }
        mails.push_back(std::move(*mail));
    }
    // confirm is not called when no mail is in Deleted Items. With three mails chosen and two of
    // them there, the question speaks of 2 mails, and a no leaves all three where they are, the
    // one that would only have moved included.
    if (!forGood.isEmpty()
        && !confirm(forGood.size() == 1
                ? u"The mail \"" + forGood.front() + u"\" will be deleted for good. Delete it?"
                : QStringLiteral("The %1 mails selected will be deleted for good. Delete them?")
                      .arg(forGood.size())))
        return false;
    for (const MessageData& mail : mails) {
        // Goes by the folder read in the first pass, the one the question was based on. A failure
        // ends the loop, and the mails handled before it stay moved or removed.
        auto done = mail.folderId == bin->id ? store.Remove(mail.entryId)
                                             : store.Move(mail.entryId, bin->id);
        if (!done)
            return std::unexpected(done.error().text);
    }
    return true;
}

int AskOver(QWidget* window, const QString& text, std::uint32_t buttons)
{
    // A count and not a flag: should a second box open while the first is up, closing it still
    // leaves MailWindowAsks true. The guard lowers the count on every way out.
    ++g_asking;
    const auto asked = qScopeGuard([] { --g_asking; });
    if (buttons == platform::forms::kMbOk)
        LogLine(QStringLiteral("OutlookHost"), text);
    platform::forms::MessageBoxRequest request;
    request.prompt = text;
    request.title = window ? window->windowTitle() : QString();
    request.style = buttons | platform::forms::kMbIconExclamation;
    request.owner = window ? platform::forms::HandleOf(window) : 0;
    return platform::forms::Dialogs().MessageBox(request);
}

bool MailWindowAsks()
{
    return g_asking > 0;
}

} // namespace outlook
