// The cover page format as the editor and the renderer read it: a page loaded, drawn into a
// bitmap (pg_CreateBitmap's work) with every merge field set, and saved again.
#include "cover_editor/ObjColl.h"
#include "fuzz/FuzzSupport.h"
#include "native/PgDocument.h"
#include "outside/sheetpaint/Sheetpaint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    ObjColl page;
    page.Load(fuzz::Bytes(data, size), QStringLiteral("/nonexistent"), PageMetrics {});
    (void)page.Save(QStringLiteral("/nonexistent"), PageMetrics {});

    const QString path = fuzz::WriteInput(data, size, QStringLiteral("fuzz.pg"));
    const std::unique_ptr<PgDocument> document = PgDocument::Open(path);
    if (!document)
        return 0;
    PgFields fields {};
    fields.FaxTime = { 2024, 2, 4, 29, 23, 59, 58, 0 };
    fields.TotalPages = 12;
    fields.CurrentPage = 3;
    fields.RecipientName = "Recipient %r %%";
    fields.RecipientFaxNumber = "+1 555 0100";
    fields.SenderName = "Sender";
    fields.SenderFaxId = "ID";
    fields.Subject = "Subject";
    fields.Comments = "Line one\r\nLine two";
    fields.SenderCompany = "Company";
    fields.RecipientCompany = "Other";
    fields.SenderFaxNumber = "555";
    fields.SenderVoiceNumber = "556";
    fields.Extra = "Extra";
    // Small, so a large page does not spend the run filling pixels.
    (void)document->CreateBitmap(173, 224, &fields);
    (void)document->CreateBitmap(1, 1, nullptr);
    return 0;
}
