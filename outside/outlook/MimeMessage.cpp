/*
 * Turns a stored message into the bytes of a MIME file and reads such bytes back, leaving encoding
 * and parsing to GMime. BuildMime sets the headers, wraps the body in containers from the inside
 * out and writes the tree to memory. ParseMime walks a parsed tree, collects bodies and
 * attachments, and then puts the attachments in order. The two meet in private part headers that
 * carry an attachment's place and stored MIME tag. RecipientAddresses stands apart and works on a
 * recipient line alone.
 */
#include "outside/outlook/MimeMessage.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <gmime/gmime.h>
#include <mutex>

namespace outlook {

namespace {

// Must run before any other GMime call, so BuildMime and ParseMime both begin with it; call_once
// makes later or simultaneous calls harmless.
void InitGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one reference of a GObject.
template <typename T> struct GRef {
    T* p = nullptr;
    explicit GRef(T* object)
        : p(object)
    {
    }
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    // A copy would drop the same reference twice.
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

// Holds the attachment's index in MessageData::attachments, because the containers do not keep
// that order; ParseMime sorts by it.
const char kPositionHeader[] = "X-Qvil-Attachment-Position";
// Holds the tag as stored, since ContentTypeOf may change it for the Content-Type: "image/jpg"
// goes out as image/jpeg and still comes back as "image/jpg".
const char kMimeTagHeader[] = "X-Qvil-Mime-Tag";

QString GuessMimeType(const QString& fileName)
{
    // "Scan.TIF" gives "tif". Without a dot lastIndexOf returns -1, so mid(0) tests the whole
    // name.
    const QString ext = fileName.mid(fileName.lastIndexOf(u'.') + 1).toLower();
    if (ext == u"tif" || ext == u"tiff")
        return QStringLiteral("image/tiff");
    if (ext == u"jpg" || ext == u"jpeg")
        return QStringLiteral("image/jpeg");
    if (ext == u"png")
        return QStringLiteral("image/png");
    if (ext == u"pdf")
        return QStringLiteral("application/pdf");
    if (ext == u"txt")
        return QStringLiteral("text/plain");
    if (ext == u"vcf")
        return QStringLiteral("text/vcard");
    return QStringLiteral("application/octet-stream");
}

// The MIME type a mail client understands for the stored tag ("image/jpg" is common but
// unregistered).
QString ContentTypeOf(const AttachmentData& a)
{
    QString type = a.mimeTag.trimmed().toLower();
    // MakeAttachmentPart splits the result at its slash, so a tag without one is treated like an
    // empty tag.
    if (type.isEmpty() || !type.contains(u'/'))
        return GuessMimeType(a.fileName);
    if (type == u"image/jpg")
        return QStringLiteral("image/jpeg");
    return type;
}

// Returns a new part whose one reference belongs to the caller, who drops it after adding the part
// to a container. position is the index in the message's whole attachment list, not in that
// container.
GMimeObject* MakeAttachmentPart(const AttachmentData& a, int position, bool inlined)
{
    const QByteArray type = ContentTypeOf(a).toUtf8();
    const int slash = type.indexOf('/');
    GMimePart* part
        = g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData());
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(a.data.constData(), gsize(a.data.size())));
    // DEFAULT marks the buffer as not encoded; the base64 set on the part below is applied when
    // the message is written out.
    GRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), inlined ? "inline" : "attachment");
    if (!a.fileName.isEmpty())
        g_mime_part_set_filename(part, a.fileName.toUtf8().constData());
    if (!a.displayName.isEmpty())
        g_mime_part_set_content_description(part, a.displayName.toUtf8().constData());
    if (!a.contentId.isEmpty())
        g_mime_part_set_content_id(part, a.contentId.toUtf8().constData());
    g_mime_object_set_header(
        GMIME_OBJECT(part), kPositionHeader, QByteArray::number(position).constData(), nullptr);
    // Left out for an empty tag, so ParseMime gives back an empty tag and not the guessed type.
    if (!a.mimeTag.isEmpty())
        g_mime_object_set_header(
            GMIME_OBJECT(part), kMimeTagHeader, a.mimeTag.toUtf8().constData(), "utf-8");
    return GMIME_OBJECT(part);
}

// Appends the entries of a line split at semicolons and commas; blank pieces, as in "A;;B;", are
// skipped. An entry with an @ that GMime cannot parse falls through and is added as a name, so it
// still shows.
void AddAddresses(InternetAddressList* list, const QString& line)
{
    for (const QString& raw : line.split(QRegularExpression(QStringLiteral("[;,]")))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        if (part.contains(u'@')) {
            GRef<InternetAddressList> parsed(
                internet_address_list_parse(nullptr, part.toUtf8().constData()));
            if (parsed.p && internet_address_list_length(parsed.p) > 0) {
                internet_address_list_append(list, parsed.p);
                continue;
            }
        }
        // A name without an address (a fax recipient) is shown as a group with no members,
        // which every mail client reads and no server delivers to.
        GRef<InternetAddress> group(internet_address_group_new(part.toUtf8().constData()));
        internet_address_list_add(list, group.p);
    }
}

} // namespace

// Takes what stands in angle brackets, or the whole piece when there are none. Pieces without an @
// or with a space inside are dropped, so a line of fax names gives an empty list. Order and
// duplicates are kept.
QStringList RecipientAddresses(const QString& line)
{
    QStringList out;
    static const QRegularExpression angle(QStringLiteral("<([^<>]*)>"));
    for (const QString& raw : line.split(QRegularExpression(QStringLiteral("[;,]")))) {
        QString part = raw.trimmed();
        const auto m = angle.match(part);
        if (m.hasMatch())
            part = m.captured(1).trimmed();
        if (part.contains(u'@') && !part.contains(u' '))
            out << part;
    }
    return out;
}

// The fullest tree is mixed(alternative(plain, related(html, inline parts)), other attachments);
// each layer is made only when needed. body holds one reference owned here throughout: a container
// takes its own when body is added, the old one is dropped, and body then stands for the
// container.
QByteArray BuildMime(const MessageData& message, const QString& fromAddress)
{
    InitGMime();
    GRef<GMimeMessage> mime(g_mime_message_new(TRUE));
    GMimeObject* top = GMIME_OBJECT(mime.p);

    // A fax item is from the fax's sender, a name without an address; other mail from the
    // account.
    QString from = fromAddress.isEmpty() ? QStringLiteral("Fax") : fromAddress;
    if (message.Prop(tags::kSenderAddrType).ToText().value_or(QString()) == u"Fax") {
        for (const std::uint32_t tag : { tags::kSenderName, tags::kSentRepresentingName }) {
            // The first name that is not blank wins; when both are blank, from keeps the value set
            // above.
            const QString name = message.Prop(tag).ToText().value_or(QString()).simplified();
            if (!name.isEmpty()) {
                // An address list would split the name at these.
                from = QString(name).replace(u';', u' ').replace(u',', u' ');
                break;
            }
        }
    }
    AddAddresses(g_mime_message_get_from(mime.p), from);
    AddAddresses(g_mime_message_get_addresses(mime.p, GMIME_ADDRESS_TYPE_TO),
        message.Prop(tags::kDisplayTo).ToText().value_or(QString()));
    g_mime_message_set_subject(mime.p,
        message.Prop(tags::kSubject).ToText().value_or(QString()).toUtf8().constData(), "utf-8");

    QDateTime when;
    // The delivery time goes before the submit time; with neither valid, the message is dated now.
    for (const std::uint32_t tag : { tags::kMessageDeliveryTime, tags::kClientSubmitTime }) {
        const Variant value = message.Prop(tag);
        if (const auto* t = std::get_if<QDateTime>(&value.Raw()); t && t->isValid()) {
            when = *t;
            break;
        }
    }
    if (!when.isValid())
        when = QDateTime::currentDateTimeUtc();
    GDateTime* date = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    g_mime_message_set_date(mime.p, date);
    g_date_time_unref(date);
    // Before the first save there is no id and both headers are left out. Taking the Message-ID
    // from the entry id keeps it the same each time the message is built.
    if (!message.entryId.isEmpty()) {
        g_mime_message_set_message_id(
            mime.p, (message.entryId + u"@qviloffice").toUtf8().constData());
        g_mime_object_set_header(
            top, "X-Qvil-Entry-Id", message.entryId.toUtf8().constData(), nullptr);
    }
    const QString messageClass = message.Prop(tags::kMessageClass).ToText().value_or(QString());
    if (!messageClass.isEmpty())
        g_mime_object_set_header(
            top, "X-Qvil-Message-Class", messageClass.toUtf8().constData(), "utf-8");

    const QString html = message.Prop(tags::kHtml).ToText().value_or(QString());
    const QString plain = message.Prop(tags::kBody).ToText().value_or(QString());
    GMimeObject* body = nullptr;
    // Also taken when both bodies are empty: html is then an empty text put into a plain part, so
    // there is always a body to wrap.
    if (!html.isEmpty() || plain.isEmpty()) {
        GMimeTextPart* text = g_mime_text_part_new_with_subtype(html.isEmpty() ? "plain" : "html");
        g_mime_text_part_set_text(text, html.toUtf8().constData());
        body = GMIME_OBJECT(text);
    } else {
        GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
        g_mime_text_part_set_text(text, plain.toUtf8().constData());
        body = GMIME_OBJECT(text);
    }

    const auto& atts = message.attachments;
    // A content id serves HTML that refers to it; without HTML, such attachments go into the mixed
    // container like the others.
    const bool related = !html.isEmpty()
        && std::any_of(
            atts.begin(), atts.end(), [](const auto& a) { return !a.contentId.isEmpty(); });
    if (related) {
        GMimeMultipart* rel = g_mime_multipart_new_with_subtype("related");
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(rel), "type", "text/html");
        // The HTML must go in first, as readers take the first part of multipart/related for the
        // root.
        g_mime_multipart_add(rel, body);
        g_object_unref(body);
        for (std::size_t i = 0; i < atts.size(); ++i) {
            if (atts[i].contentId.isEmpty())
                continue;
            // With a PDF without a content id at index 0 and an image with one at index 1, the
            // image is written first but carries position 1, so ParseMime can put the PDF first
            // again.
            GMimeObject* part = MakeAttachmentPart(atts[i], int(i), true);
            g_mime_multipart_add(rel, part);
            g_object_unref(part);
        }
        body = GMIME_OBJECT(rel);
    }
    // A message with both bodies offers the text first, so a client that shows no HTML
    // shows the text instead of the markup.
    if (!html.isEmpty() && !plain.isEmpty()) {
        GMimeMultipart* alt = g_mime_multipart_new_with_subtype("alternative");
        GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
        g_mime_text_part_set_text(text, plain.toUtf8().constData());
        g_mime_multipart_add(alt, GMIME_OBJECT(text));
        g_object_unref(text);
        g_mime_multipart_add(alt, body);
        g_object_unref(body);
        body = GMIME_OBJECT(alt);
    }
    // Without related every attachment counts here, with it only those lacking a content id, so
    // each one lands in exactly one container.
    const bool hasOthers = std::any_of(atts.begin(), atts.end(),
        [related](const auto& a) { return !related || a.contentId.isEmpty(); });
    if (hasOthers) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        for (std::size_t i = 0; i < atts.size(); ++i) {
            if (related && !atts[i].contentId.isEmpty())
                continue;
            GMimeObject* part = MakeAttachmentPart(atts[i], int(i), false);
            g_mime_multipart_add(mixed, part);
            g_object_unref(part);
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(mime.p, body);
    g_object_unref(body);

    GRef<GMimeStream> out(g_mime_stream_mem_new());
    GMimeFormatOptions* options = g_mime_format_options_new();
    // A Maildir file keeps the local line ends; mail clients show a CR of a header as text.
    // The wire's CR LF is made when the message is sent.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_UNIX);
    g_mime_object_write_to_stream(top, options, out.p);
    g_mime_format_options_free(options);
    // The array belongs to the stream, so its bytes are copied before out releases it.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

namespace {

// State passed through GMime's untyped callback pointer. Bodies go straight into out, which is
// borrowed; attachments wait in found with their sort keys until the walk is over.
struct Walk {
    ParsedMime* out;
    std::vector<std::pair<int, AttachmentData>> found;
};

QString HeaderText(GMimeObject* object, const char* name)
{
    const char* value = g_mime_object_get_header(object, name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// Called for each object of the tree. Containers return at once, as their children get calls of
// their own. A text part not marked as an attachment can only fill a body; other parts are
// collected.
void VisitPart(GMimeObject*, GMimeObject* object, gpointer data)
{
    auto* walk = static_cast<Walk*>(data);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    const QString position = HeaderText(object, kPositionHeader);
    const char* disposition = g_mime_object_get_disposition(object);
    // The disposition alone would not do: BuildMime marks related parts "inline", and a text file
    // among them would be taken for a body.
    const bool isAttachment = !position.isEmpty()
        || (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0);
    if (!isAttachment && GMIME_IS_TEXT_PART(object)) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        // The first text of each kind that is not empty wins; an empty part leaves room for a
        // later one.
        if (text && g_mime_content_type_is_type(type, "text", "html")
            && walk->out->htmlBody.isEmpty())
            walk->out->htmlBody = QString::fromUtf8(text);
        else if (text && g_mime_content_type_is_type(type, "text", "plain")
            && walk->out->plainBody.isEmpty())
            walk->out->plainBody = QString::fromUtf8(text);
        // GMime hands over an allocated copy of the text, or null, which g_free accepts.
        g_free(text);
        return;
    }
    AttachmentData a;
    if (const char* name = g_mime_part_get_filename(part))
        a.fileName = QString::fromUtf8(name);
    if (const char* d = g_mime_part_get_content_description(part))
        a.displayName = QString::fromUtf8(d);
    if (const char* cid = g_mime_part_get_content_id(part))
        a.contentId = QString::fromUtf8(cid);
    a.mimeTag = HeaderText(object, kMimeTagHeader);
    if (GMimeDataWrapper* content = g_mime_part_get_content(part)) {
        GRef<GMimeStream> stream(g_mime_stream_mem_new());
        // Writes the content decoded, so the base64 is undone here.
        g_mime_data_wrapper_write_to_stream(content, stream.p);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
        a.data = QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    }
    bool ok = false;
    // Parts without a readable position sort after the numbered ones, in the order visited:
    // positions 2, none and 0 get the keys 2, 1000001 and 0, and end up as 0, 2, 1000001.
    int order = position.toInt(&ok);
    if (!ok)
        order = 1'000'000 + int(walk->found.size());
    walk->found.emplace_back(order, std::move(a));
}

} // namespace

// Fails when GMime yields no message or one without a content part; a missing subject or body just
// stays empty. The entry id, class and date that BuildMime writes are not read back.
std::expected<ParsedMime, StoreError> ParseMime(const QByteArray& bytes)
{
    InitGMime();
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.constData(), gsize(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p || !g_mime_message_get_mime_part(message.p))
        return std::unexpected(StoreError { QStringLiteral("not a MIME message") });
    ParsedMime parsed;
    if (const char* subject = g_mime_message_get_subject(message.p))
        parsed.subject = QString::fromUtf8(subject);
    Walk walk { &parsed, {} };
    g_mime_message_foreach(message.p, VisitPart, &walk);
    // Stable, so parts that carry the same position stay in the order visited.
    std::stable_sort(walk.found.begin(), walk.found.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, a] : walk.found)
        parsed.attachments.push_back(std::move(a));
    return parsed;
}

} // namespace outlook
