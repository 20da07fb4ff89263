#include "wizard/frmSendnowFirstTime.h"

#include "foundation/CWinReg.h"
#include "tests/support/WorldRootTest.h"

namespace {

using SendnowFirstTimeTest = qvil::test::WorldRootTest;

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kShowValue = QStringLiteral("frmSendnowFirstTime.Show");

QString Stored()
{
    CWinReg key;
    return key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey) ? key.GetString(kShowValue, {})
                                                                    : QStringLiteral("<no key>");
}

void Store(const QString& text)
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true));
    key.SetString(kShowValue, text);
}

// The tick belongs to the version that stored it: the major, minor and revision numbers of the
// program's file version. A tick of any other version, or one written with the build number,
// makes the choice ask again.
TEST_F(SendnowFirstTimeTest, TheTickBelongsToTheProgramsFileVersion)
{
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(QVIL_VERSION_MAJOR)
                                .arg(QVIL_VERSION_MINOR)
                                .arg(QVIL_VERSION_TWEAK);
    frmSendnowFirstTime::WriteDontShow(true);
    EXPECT_EQ(Stored(), version);
    EXPECT_TRUE(frmSendnowFirstTime::ReadDontShow());

    const struct {
        QString stored;
        bool dontShow;
    } cases[] = {
        { version, true },
        { QStringLiteral("%1.%2.%3")
                .arg(QVIL_VERSION_MAJOR)
                .arg(QVIL_VERSION_MINOR)
                .arg(QVIL_VERSION_PATCH),
            QVIL_VERSION_PATCH == QVIL_VERSION_TWEAK },
        { version + QStringLiteral(".0"), false },
        { QStringLiteral("0.0.0"), false },
        { QString(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Store(c.stored);
        EXPECT_EQ(frmSendnowFirstTime::ReadDontShow(), c.dontShow);
    }

    frmSendnowFirstTime::WriteDontShow(false);
    EXPECT_EQ(Stored(), QString());
    EXPECT_FALSE(frmSendnowFirstTime::ReadDontShow());
}

} // namespace
