#include "rendering/FaxPrinterBracket.h"

#include "platform/core/WinError.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

#include <gtest/gtest.h>

namespace {

namespace pp = platform::print;

pp::PrinterInfo2 BracketTestPrinter(const QString& name)
{
    pp::PrinterInfo2 p;
    p.printerName = name;
    p.portName = QStringLiteral("LPT1:");
    p.driverName = QStringLiteral("Test Driver");
    p.attributes = pp::kPrinterAttributeLocal;
    p.devMode = pp::FaxDevMode(name.toUtf8()).ToBytes();
    return p;
}

class FaxPrinterBracketTest : public qvil::test::WorldRootTest { };

// While open the fax printer is the default; closed, the default is what the user had chosen
// before, and without a choice none is left behind (the fax printer must not stay the default
// for every other program's printing).
TEST_F(FaxPrinterBracketTest, ClosingGivesBackTheUsersChoiceOrNone)
{
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(FaxPrinterBracket::kFaxPrinter)), 0);
    ASSERT_EQ(pp::AddPrinter(BracketTestPrinter(QStringLiteral("Office"))), 0);
    const struct {
        const char* name;
        QString chosen;
    } rows[] = {
        { "no choice", QString() },
        { "the office printer chosen", QStringLiteral("Office") },
        { "the fax printer chosen", FaxPrinterBracket::kFaxPrinter },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.chosen.isEmpty())
            ASSERT_EQ(pp::ClearDefaultPrinter(), 0);
        else
            ASSERT_EQ(pp::SetDefaultPrinter(row.chosen), 0);
        FaxPrinterBracket bracket;
        bracket.Open();
        QString name;
        ASSERT_EQ(pp::GetChosenDefaultPrinter(&name), 0);
        EXPECT_EQ(name, FaxPrinterBracket::kFaxPrinter);
        EXPECT_TRUE(bracket.Close());
        name.clear();
        const std::int32_t chosen = pp::GetChosenDefaultPrinter(&name);
        if (row.chosen.isEmpty()) {
            EXPECT_EQ(chosen, platform::kErrorFileNotFound) << name.toStdString();
        } else {
            EXPECT_EQ(chosen, 0);
            EXPECT_EQ(name, row.chosen);
        }
    }
}

} // namespace
