#include "platform/process/Process.h"

#include <gtest/gtest.h>

namespace {

using platform::process::CommandLineAfterProgram;
using platform::process::QuoteArgument;
using platform::process::SplitCommandLine;

TEST(CommandLineTest, SplitsByTheWindowsRules)
{
    struct Case {
        const char* line;
        QStringList expected;
    };
    const Case cases[] = {
        { "", {} },
        { "prog", { "prog" } },
        { "\"C:\\Program Files\\Q\\Watchpost.exe\" -startup",
            { "C:\\Program Files\\Q\\Watchpost.exe", "-startup" } },
        { "prog  a\tb   c ", { "prog", "a", "b", "c" } },
        { "prog \"a b\" \"\"", { "prog", "a b", "" } },
        { "prog a\\\\b a\\b\\", { "prog", "a\\\\b", "a\\b\\" } },
        { "prog \"a\\\\\" b", { "prog", "a\\", "b" } },
        { "prog a\\\"b \"c\\\\\\\"d\"", { "prog", "a\"b", "c\\\"d" } },
        { "prog \"a\"\"b\" c", { "prog", "a\"b", "c" } },
        { "prog ab\"c d\"ef", { "prog", "abc def" } },
        { "C:\\dir\\prog\\ x", { "C:\\dir\\prog\\", "x" } },
        { "prog new;;Smith, John#;\"/a b.doc\"#", { "prog", "new;;Smith,", "John#;/a b.doc#" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.expected);
    }
}

TEST(CommandLineTest, QuotedArgumentsComeBackUnchanged)
{
    const QStringList arguments = { "plain", "", "a b", "trailing\\", "with \"quote\"",
        "back\\\"slash", "dir\\ with space\\", "new;;Smith, John#;\"/x\"#", "\t" };
    QString line = QStringLiteral("prog");
    for (const QString& argument : arguments)
        line += u' ' + QuoteArgument(argument);
    EXPECT_EQ(SplitCommandLine(line), QStringList { "prog" } + arguments);
}

TEST(CommandLineTest, TextAfterTheProgramIsKeptExactly)
{
    EXPECT_EQ(CommandLineAfterProgram(QStringLiteral("\"/a b/QvilWzrd\"   new;;x  y#;\"f\"# ")),
        QStringLiteral("new;;x  y#;\"f\"# "));
    EXPECT_EQ(CommandLineAfterProgram(QStringLiteral("prog")), QString());
}

} // namespace
