#include "wizard/CCoverPageSelector.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "sending_profiles/mCoverCommon.h"
#include "tests/support/WorldRootTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

using qvil::test::WriteFile;

const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

class SelectorTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_common = RootPath(QStringLiteral("common"));
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, true));
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
        // The common folder as a set-up may have written it, with a trailing separator.
        machine.SetString(QStringLiteral("CommonCoverPages"), m_common + u'/');
        m_personal = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
        m_host = std::make_unique<QWidget>();
        m_check = new QCheckBox(m_host.get());
        m_combo = new QComboBox(m_host.get());
        m_picture = new QLabel(m_host.get());
        m_picture->resize(129, 137);
        m_subject = new QLineEdit(m_host.get());
        m_selector = new CCoverPageSelector({ m_check, m_combo, m_picture, m_subject, nullptr },
            QStringLiteral("frmTest"), m_host.get());
    }
    void Page(const QString& path)
    {
        ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/CoverPages/Standard.pg", path));
    }
    QStringList Entries() const
    {
        QStringList entries;
        for (int i = 0; i < m_combo->count(); ++i)
            entries << m_combo->itemText(i);
        return entries;
    }
    std::pair<std::int32_t, QString> Selection() const
    {
        std::int32_t type = -1;
        QString path;
        m_selector->cboCoverpage_GetSel(type, path);
        return { type, path };
    }

    QString m_common;
    QString m_personal;
    std::unique_ptr<QWidget> m_host;
    QCheckBox* m_check = nullptr;
    QComboBox* m_combo = nullptr;
    QLabel* m_picture = nullptr;
    QLineEdit* m_subject = nullptr;
    CCoverPageSelector* m_selector = nullptr;
};

TEST_F(SelectorTest, EntriesMarksAndSelection)
{
    const QString personalMark = Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
    const QString defaultMark = Lang().Item(QStringLiteral("LID_COVERPAGE_DEFAULT_POSFIX"));
    const QString textOnly = Lang().Item(QStringLiteral("LID_COVERPAGE_VIRTUAL"));
    ASSERT_FALSE(personalMark.isEmpty());

    // Both folders empty: only the text-only entry.
    m_selector->cboCoverpage_fill();
    EXPECT_EQ(Entries(), QStringList({ textOnly }));
    EXPECT_EQ(Selection(), std::pair(0, QString()));

    ASSERT_TRUE(QDir().mkpath(m_common));
    Page(m_common + u"/Memo.pg");
    Page(m_personal + u"/Memo.pg");
    mCoverCommon::SetDefaultCoverpage(m_personal + u"/Memo.pg");
    m_selector->cboCoverpage_fill();
    EXPECT_EQ(
        Entries(), QStringList({ u"Memo"_qs, u"Memo"_qs + personalMark + defaultMark, textOnly }));
    EXPECT_EQ(m_combo->currentIndex(), -1);

    struct Case {
        const char* what;
        std::int32_t type;
        QString path;
        std::pair<std::int32_t, QString> expected;
    };
    const Case cases[] = {
        { "a file in other letter case", 1, m_personal.toUpper() + u"/MEMO.PG",
            { 1, m_personal + u"/Memo.pg" } },
        { "a path not listed keeps the selection", 1, m_common + u"/Other.pg",
            { 1, m_personal + u"/Memo.pg" } },
        { "type 0 keeps the selection", 0, QString(), { 1, m_personal + u"/Memo.pg" } },
        { "text only", 2, QString(), { 2, QString() } },
        { "the common one", 1, m_common + u"/Memo.pg", { 1, m_common + u"/Memo.pg" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_selector->cboCoverpage_SetSel(c.type, c.path);
        EXPECT_EQ(Selection(), c.expected);
    }
}

TEST_F(SelectorTest, PreviewFollowsTheBoxAndAVanishedPageIsDeselected)
{
    Page(m_personal + u"/Memo.pg");
    m_selector->cboCoverpage_fill();
    m_selector->StartWatching();
    m_check->setChecked(true);
    m_selector->cboCoverpage_SetSel(1, m_personal + u"/Memo.pg");
    ASSERT_FALSE(m_picture->pixmap().isNull());
    EXPECT_TRUE(m_combo->isEnabled());
    EXPECT_TRUE(m_subject->isEnabled());

    m_check->setChecked(false);
    EXPECT_TRUE(m_picture->pixmap().isNull());
    EXPECT_FALSE(m_combo->isEnabled());
    EXPECT_FALSE(m_subject->isEnabled());
    m_check->setChecked(true);
    EXPECT_FALSE(m_picture->pixmap().isNull());

    // The selected file deleted outside: after the next poll nothing is selected.
    ASSERT_TRUE(QFile::remove(m_personal + u"/Memo.pg"));
    m_selector->Poll();
    EXPECT_EQ(Selection(), std::pair(0, QString()));
    EXPECT_TRUE(m_picture->pixmap().isNull());

    // A damaged page is listed and previews as a notice, not as nothing.
    WriteFile(m_personal + u"/Broken.pg", QByteArray(64, '\x07'));
    m_selector->Poll();
    ASSERT_TRUE(Entries().join(u'|').contains(u"Broken"));
    m_selector->cboCoverpage_SetSel(1, m_personal + u"/Broken.pg");
    EXPECT_FALSE(m_picture->pixmap().isNull());
}

} // namespace
