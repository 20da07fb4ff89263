// The fax service's archives as a source of the import run, over a stand-in of the service's
// automation objects whose messages can be made unreadable.
#include "import/mImportMsfax.h"

#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "platform/com/Com.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mMSFax.h"

#include <map>
#include <memory>

namespace {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

const QString kArchiveTestClsid = u"{6F1B2C3D-0A4E-4B5F-9C6D-7E8F90A1B2C3}"_qs;

InvokeResult ArchiveTestFailure(const QString& text)
{
    // Returning the error instead of throwing hands the walk an ordinary failed call, with the
    // text as its description.
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

// The archives' messages by id; an unreadable one fails when the walk asks for it.
struct ArchiveState {
    // The map is ordered by id, so the iterator lists A before B whatever order a row writes them
    // in.
    std::map<QString, bool> incoming; // id: readable
};

struct ArchiveFakeMessage : platform::com::Dispatch {
    QString id;
    // The member asked for is ignored, since Id is the only one named below.
    InvokeResult Invoke(DispId, InvokeKind, std::vector<Variant>&) override { return Variant(id); }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"Id"_qs, 1 } };
    }
};

struct ArchiveFakeIterator : platform::com::Dispatch {
    // A copy taken when the iterator is made, so a later change of the shared state does not
    // disturb a walk already under way.
    std::vector<std::pair<QString, bool>> messages;
    std::size_t at = 0;
    InvokeResult Invoke(DispId member, InvokeKind, std::vector<Variant>&) override
    {
        // The numbers tested here have to match those MemberNames gives out: 1 is AtEOF, 2 is
        // MoveNext and whatever remains is treated as Message.
        if (member == 1)
            return Variant(at >= messages.size());
        if (member == 2) {
            // Moving on never looks at the readable flag, so a walk can step past an unreadable
            // message and still reach the end.
            ++at;
            return Variant();
        }
        // Only fetching the message fails, and the position stays where it was. With A readable
        // and B not, AtEOF is still false at B, so the walk learns that a second message exists
        // before it fails to read it.
        if (at >= messages.size() || !messages[at].second)
            return ArchiveTestFailure(u"the message cannot be read"_qs);
        auto message = std::make_shared<ArchiveFakeMessage>();
        message->id = messages[at].first;
        return Variant(DispatchPtr(message));
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"AtEOF"_qs, 1 }, { u"MoveNext"_qs, 2 }, { u"Message"_qs, 3 } };
    }
};

struct ArchiveFakeArchive : platform::com::Dispatch {
    std::shared_ptr<ArchiveState> state;
    bool incoming = true;
    InvokeResult Invoke(DispId, InvokeKind, std::vector<Variant>&) override
    {
        auto iterator = std::make_shared<ArchiveFakeIterator>();
        // The outgoing archive gets an iterator with no messages, which is at its end from the
        // start, so the records come from the incoming side alone.
        if (incoming)
            iterator->messages.assign(state->incoming.begin(), state->incoming.end());
        return Variant(DispatchPtr(iterator));
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"GetMessages"_qs, 1 } };
    }
};

struct ArchiveFakeFolders : platform::com::Dispatch {
    std::shared_ptr<ArchiveState> state;
    InvokeResult Invoke(DispId member, InvokeKind, std::vector<Variant>&) override
    {
        auto archive = std::make_shared<ArchiveFakeArchive>();
        archive->state = state;
        // Member 1 is IncomingArchive; the other name listed below, OutgoingArchive, makes this
        // false.
        archive->incoming = member == 1;
        return Variant(DispatchPtr(archive));
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"IncomingArchive"_qs, 1 }, { u"OutgoingArchive"_qs, 2 } };
    }
};

struct ArchiveFakeServer : platform::com::Dispatch {
    std::shared_ptr<ArchiveState> state;
    InvokeResult Invoke(DispId member, InvokeKind, std::vector<Variant>&) override
    {
        // Connect has nothing to do and succeeds with an empty value; only Folders returns an
        // object.
        if (member != 2)
            return Variant();
        auto folders = std::make_shared<ArchiveFakeFolders>();
        folders->state = state;
        return Variant(DispatchPtr(folders));
    }
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { u"Connect"_qs, 1 }, { u"Folders"_qs, 2 } };
    }
};

class mImportMsfaxTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      u"FAXCOMEX.faxServer"_qs, kArchiveTestClsid, u"fxscom"_qs),
            0);
        // The factory captures this and reads m_state when a server is created, so it must not
        // outlive the fixture. TearDown clears the factories for that reason.
        platform::com::RegisterFactory(kArchiveTestClsid, [this] {
            auto server = std::make_shared<ArchiveFakeServer>();
            server->state = m_state;
            return DispatchPtr(server);
        });
        mMSFax::ReleaseMsfaxServer();
    }
    void TearDown() override
    {
        mMSFax::ReleaseMsfaxServer();
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    // One state shared by the server, folders and archive objects: a test that replaces its
    // incoming map changes what the next GetMessages call lists, even on a server created earlier.
    std::shared_ptr<ArchiveState> m_state = std::make_shared<ArchiveState>();
};

// A message that cannot be read is still there: its record stays until the archive no longer
// lists it at all.
TEST_F(mImportMsfaxTest, AnUnreadableMessageKeepsItsRecordAndAGoneOneLosesIt)
{
    // The rows run in order against one base, and each starts from the records the row before it
    // left. B's record in the second row was written by the first, and the third row shows it
    // being removed.
    const struct {
        const char* when;
        std::map<QString, bool> incoming;
        QStringList records;
        int lines; // error lines of the update
    } rows[] = {
        { "both read", { { u"A"_qs, true }, { u"B"_qs, true } }, { u"A"_qs, u"B"_qs }, 0 },
        { "B cannot be read", { { u"A"_qs, true }, { u"B"_qs, false } }, { u"A"_qs, u"B"_qs }, 1 },
        { "B is gone", { { u"A"_qs, true } }, { u"A"_qs }, 0 },
    };
    CBase base;
    ASSERT_TRUE(base.Init());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        m_state->incoming = row.incoming;
        const QString log = mLogger::GetLogFolder() + u"/Errors.log";
        // The log keeps growing over the rows, so its size is noted first and only the part added
        // by this update is searched. Otherwise the third row would count the second row's error
        // again.
        const qsizetype before = qvil::test::ReadFile(log).size();
        mImportMsfax::UpdateBase_MsFaxXP(base);
        QStringList records;
        for (const CBaseItem& item : base.NewEnum())
            records << item.ID;
        // The expected lists are in ascending order; sorting keeps the comparison independent of
        // the order in which the base enumerates.
        records.sort();
        EXPECT_EQ(records, row.records);
        const QByteArray lines = qvil::test::ReadFile(log).mid(before);
        EXPECT_EQ(lines.count("UpdateBase_MsFaxXP"), row.lines) << lines.toStdString();
    }
}

} // namespace
