#include "outside/telvox/FaxLine.h"

#include "SamplePages.h"
#include "outside/telvox/TiffPages.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <gtest/gtest.h>

namespace telvox {
namespace {

class FaxLineTest : public qvil::test::WorldRootTest {
protected:
    QString WriteSample(const std::vector<int>& kinds, bool fine = true)
    {
        std::vector<FaxPage> pages;
        for (int kind : kinds)
            pages.push_back(test::SamplePage(kind, fine));
        const QString path = RootPath(QStringLiteral("sent.tif"));
        QString error;
        EXPECT_TRUE(WriteFaxPages(path, pages, &error)) << error.toStdString();
        m_sent = pages;
        return path;
    }

    CallRequest Request(const QString& tx)
    {
        CallRequest r;
        r.txFile = tx;
        r.txIdent = QStringLiteral("+49 30 1111");
        r.rxFile = RootPath(QStringLiteral("received.tif"));
        r.rxIdent = QStringLiteral("+49 30 2222");
        return r;
    }

    std::vector<FaxPage> m_sent;
};

TEST_F(FaxLineTest, ThreePagesArrivePixelIdenticalWithAndWithoutEcm)
{
    const QString tx = WriteSample({ 0, 1, 2 });
    for (bool ecm : { true, false }) {
        SCOPED_TRACE(ecm ? "ECM" : "no ECM");
        CallRequest r = Request(tx);
        r.ecm = ecm;
        const CallResult result = RunFaxCall(r);
        EXPECT_EQ(result.completion, kCompleted) << result.t30Result;
        EXPECT_EQ(result.rxCompletion, kCompleted) << result.rxT30Result;
        EXPECT_EQ(result.pagesSent, 3);
        EXPECT_EQ(result.pagesReceived, 3);
        EXPECT_EQ(result.bitRate, 14400);
        EXPECT_EQ(result.ecmUsed, ecm);
        EXPECT_EQ(result.remoteIdSeenByCaller, QStringLiteral("+49 30 2222"));
        EXPECT_EQ(result.remoteIdSeenByAnswerer, QStringLiteral("+49 30 1111"));
        auto received = ReadFaxPages(r.rxFile);
        ASSERT_TRUE(received.has_value()) << received.error().toStdString();
        ASSERT_EQ(received->size(), 3U);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((*received)[i].width, m_sent[i].width);
            EXPECT_EQ((*received)[i].height, m_sent[i].height);
            EXPECT_EQ((*received)[i].bits, m_sent[i].bits);
        }
        EXPECT_GT(result.audioSeconds, 10.0);
    }
}

TEST_F(FaxLineTest, StandardResolutionIsNegotiatedFromThePages)
{
    const CallResult result = RunFaxCall(Request(WriteSample({ 2 }, false)));
    ASSERT_EQ(result.completion, kCompleted);
    EXPECT_EQ(result.yResolution, 3850); // 98 lines an inch in lines a metre
    EXPECT_EQ(result.xResolution, 8031); // 204 dots an inch
}

TEST_F(FaxLineTest, LineFaultsGiveTheEnginesFailureCodes)
{
    const QString tx = WriteSample({ 0, 1 });
    struct Row {
        const char* name;
        LineFaults faults;
        int expected;
    };
    const Row rows[] = {
        { "cut before training", { false, 0, 300 }, kErrorConnecting },
        { "cut on the first page", { false, 0, 12000 }, kNoResponseMps },
        { "noise drowns the line", { true, -5.0F, -1 }, kErrorConnecting },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallRequest r = Request(tx);
        r.faults = row.faults;
        const CallResult result = RunFaxCall(r);
        EXPECT_NE(result.completion, kCompleted);
        EXPECT_EQ(result.completion, row.expected) << result.t30Result;
    }
}

// The line hangs up on a call that stops moving, never on one that is only long; what arrived
// whole before it hung up is in the answerer's file.
TEST_F(FaxLineTest, ACallGoesOnForAsLongAsItsPagesKeepEnding)
{
    const QString tx = WriteSample({ 0, 1, 2 });
    struct Row {
        const char* name;
        LineLimits limits;
        int cutAfterMs;
        bool stalled;
        int pages;
        double maxSeconds;
    };
    const Row rows[] = {
        { "longer than the bound, every page within it", { 20, 60 }, -1, false, 3, 1e9 },
        { "no page within the bound", { 8, 60 }, -1, true, 0, 20 },
        { "silent after the first page", { 600, 5 }, 20000, true, 1, 26 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallRequest r = Request(tx);
        r.limits = row.limits;
        r.faults.cutAfterMs = row.cutAfterMs;
        QFile::remove(r.rxFile);
        const CallResult result = RunFaxCall(r);
        EXPECT_EQ(result.stalled, row.stalled);
        EXPECT_EQ(result.completion == kCompleted, !row.stalled) << result.completion;
        EXPECT_EQ(result.rxCompletion == kCompleted, !row.stalled) << result.rxCompletion;
        EXPECT_EQ(result.pagesReceived, row.pages);
        EXPECT_LT(result.audioSeconds, row.maxSeconds);
        if (!row.stalled) {
            EXPECT_GT(result.audioSeconds, 2.0 * row.limits.secondsWithoutPage);
        }
        if (row.pages > 0) {
            auto received = ReadFaxPages(r.rxFile);
            ASSERT_TRUE(received.has_value()) << received.error().toStdString();
            ASSERT_EQ(received->size(), size_t(row.pages));
            for (size_t i = 0; i < received->size(); ++i)
                EXPECT_EQ((*received)[i].bits, m_sent[i].bits) << "page " << i;
        }
    }
}

TEST_F(FaxLineTest, MissingOrCorruptDocumentFailsWithoutACall)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("bad.tif")), "II*\0garbage");
    for (const QString& file :
        { RootPath(QStringLiteral("none.tif")), RootPath(QStringLiteral("bad.tif")), QString() }) {
        SCOPED_TRACE(file.toStdString());
        const CallResult result = RunFaxCall(Request(file));
        EXPECT_EQ(result.completion, kInvalidFaxFiles);
        EXPECT_EQ(result.pagesReceived, 0);
    }
}

TEST_F(FaxLineTest, CancelHangsUp)
{
    std::atomic<bool> cancel { true };
    CallRequest r = Request(WriteSample({ 0 }));
    r.cancel = &cancel;
    EXPECT_EQ(RunFaxCall(r).completion, kUserCancelled);
}

TEST(CompletionTextTest, KnownAndUnknownCodes)
{
    EXPECT_EQ(CompletionStatusText(0), QStringLiteral("Completed"));
    EXPECT_EQ(CompletionStatusText(11), QStringLiteral("Line Busy"));
    EXPECT_EQ(CompletionStatusText(27), QStringLiteral("No Answer"));
    EXPECT_EQ(CompletionStatusText(30), QStringLiteral("Unknown, code=30"));
    EXPECT_EQ(CompletionStatusText(-1), QStringLiteral("Unknown, code=-1"));
}

} // namespace
} // namespace telvox
