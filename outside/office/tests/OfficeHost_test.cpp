/*
 * Tests the office host from three sides: its command line, the document state that add-ins read
 * from its application object, and the registry lists that name its start-up add-ins. The document
 * test changes state through the File menu methods and reads it back by name from Application().
 * The list test writes registry entries first, because StartUpAddIns and Start() read them, and
 * then counts the log lines of add-ins that cannot be created.
 */
#include "outside/office/OfficeHost.h"

#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "tests/support/WorldRootTest.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace office {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

TEST(OfficeHostArgumentsTest, HostVersionAndDocumentFromTheCommandLine)
{
    // The refused cases fill in only args and ok; the remaining members are zeroed and not looked
    // at, as the loop moves on after checking the error text.
    struct Case {
        QStringList args;
        bool ok;
        HostKind kind;
        int version;
        DocumentStart::Kind document;
        bool saved;
    };
    // Versions 8 and 13 lie just outside the accepted 9 to 12. "--changed" needs a file to speak
    // of, while "--none" rules one out.
    const Case cases[] = {
        { { "--word" }, true, HostKind::Word, 12, DocumentStart::Kind::New, true },
        { { "--excel", "--version", "9", "a.xlsx" }, true, HostKind::Excel, 9,
            DocumentStart::Kind::File, true },
        { { "--word", "--changed", "a.docx" }, true, HostKind::Word, 12, DocumentStart::Kind::File,
            false },
        { { "--word", "--none" }, true, HostKind::Word, 12, DocumentStart::Kind::None, true },
        { {}, false },
        { { "--word", "--version", "13" }, false },
        { { "--word", "--version", "8" }, false },
        { { "--word", "--version" }, false },
        { { "--word", "--changed" }, false },
        { { "--word", "--none", "a.docx" }, false },
        { { "--word", "a.docx", "b.docx" }, false },
        { { "--word", "--print" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        auto options = ParseHostArguments(c.args);
        // Has to stop the test on a mismatch, because the lines below read either the error or the
        // options, and each exists only in its own outcome.
        ASSERT_EQ(options.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(options.error().isEmpty());
            continue;
        }
        EXPECT_EQ(options->kind, c.kind);
        EXPECT_EQ(options->version, c.version);
        EXPECT_EQ(options->document.kind, c.document);
        EXPECT_EQ(options->document.saved, c.saved);
        if (c.document == DocumentStart::Kind::File) {
            // The cases give bare names such as "a.xlsx", so the parser must have turned them into
            // full paths.
            EXPECT_TRUE(QFileInfo(options->document.path).isAbsolute());
        }
    }
}

class OfficeHostTest : public qvil::test::WorldRootTest { };

// Returns the raw result, because without a document the two hosts differ in just this: a failed
// call against an empty value.
platform::com::InvokeResult Read(const DispatchPtr& o, const char* name)
{
    std::vector<Variant> none;
    return o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, none);
}

TEST_F(OfficeHostTest, TheActiveDocumentFollowsTheFileMenu)
{
    const QString path = RootPath(QStringLiteral("documents/Letter.docx"));
    qvil::test::WriteFile(path, "letter");
    for (HostKind kind : { HostKind::Word, HostKind::Excel }) {
        SCOPED_TRACE(kind == HostKind::Word ? "word" : "excel");
        const char* member = kind == HostKind::Word ? "ActiveDocument" : "ActiveWorkbook";
        HostOptions options;
        options.kind = kind;
        options.version = 11;
        options.document = { DocumentStart::Kind::File, path, false };
        // Start() is not called in this test, so the document must be open as soon as the host is
        // constructed.
        OfficeHost host(options);
        const DispatchPtr app = host.Application();
        EXPECT_EQ(Read(app, "Version")->ToText().value(), QStringLiteral("11.0"));
        DispatchPtr doc = Read(app, member)->ToObject();
        ASSERT_TRUE(doc);
        EXPECT_EQ(Read(doc, "FullName")->ToText().value(), path);
        EXPECT_FALSE(Read(doc, "Saved")->ToBool().value());
        host.SaveDocument();
        // The document object fetched before the save is asked again, so it has to report the
        // current state and not the one it was fetched in.
        EXPECT_TRUE(Read(doc, "Saved")->ToBool().value());
        host.ChangeDocument();
        EXPECT_FALSE(Read(doc, "Saved")->ToBool().value());
        // A new document has a bare name until it is saved.
        host.NewDocument();
        // Fetched anew, since the earlier object was obtained while the file was the active
        // document.
        doc = Read(app, member)->ToObject();
        const QString name = Read(doc, "FullName")->ToText().value();
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_FALSE(Read(doc, "Saved")->ToBool().value());
        // No document: Word's property fails, Excel's is empty.
        host.CloseDocument();
        auto none = Read(app, member);
        if (kind == HostKind::Word) {
            EXPECT_FALSE(none.has_value());
        } else {
            ASSERT_TRUE(none.has_value());
            EXPECT_TRUE(none->IsEmpty());
        }
    }
}

TEST_F(OfficeHostTest, AddInListsOfUserAndMachineLoadOnlyWhatLoadsAtStart)
{
    namespace reg = platform::registry;
    // Writes one add-in entry under the given root, with LoadBehavior stored as the four raw bytes
    // of the number.
    const auto list = [](reg::Key root, const QString& progId, std::uint32_t behaviour) {
        reg::Key key = 0;
        ASSERT_EQ(reg::CreateKey(
                      root, AddInsKey(HostKind::Word) + u'\\' + progId, reg::kKeySetValue, &key),
            0);
        reg::SetValue(key, QStringLiteral("LoadBehavior"), reg::kRegDword,
            QByteArray(reinterpret_cast<const char*>(&behaviour), 4));
        reg::CloseKey(key);
    };
    // 3 has the lowest bit set and loads at start; 2 lacks it and is left out.
    list(reg::kCurrentUser, QStringLiteral("B.Connect"), 3);
    list(reg::kCurrentUser, QStringLiteral("Off.Connect"), 2);
    list(reg::kLocalMachine, QStringLiteral("A.Connect"), 3);
    // Differs from the user's entry only in case and so counts as the same add-in. The result
    // keeps the user's spelling, and the user's entry comes before the machine's.
    list(reg::kLocalMachine, QStringLiteral("b.connect"), 3);
    EXPECT_EQ(StartUpAddIns(HostKind::Word),
        (QStringList { QStringLiteral("B.Connect"), QStringLiteral("A.Connect") }));
    EXPECT_TRUE(StartUpAddIns(HostKind::Excel).isEmpty());
    // None of them exists: one line each, and the host runs without them.
    const QString errors = platform::log::LogFolder() + u"/Errors.log";
    // The default options make a Word host, whose list was filled above.
    OfficeHost host(HostOptions {});
    host.Start();
    EXPECT_TRUE(host.Connected().isEmpty());
    // Two lines stand for B.Connect and A.Connect; Off.Connect is not tried. The count is taken
    // before the Connect call below, which is a further attempt at a missing add-in.
    EXPECT_EQ(qvil::test::ReadFile(errors).count("cannot be made"), 2);
    EXPECT_FALSE(host.Connect(QStringLiteral("B.Connect")));
}

} // namespace
} // namespace office
