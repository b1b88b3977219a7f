// The git actions' rules: what enables each confirmation, the words for
// status letters, the seven-character cuts and the texts of each outcome.
#include "ui/task/git/logic/GitRules.h"

#include <gtest/gtest.h>

using quillmere::task::canCreateCommit;
using quillmere::task::canCreatePull;
using quillmere::task::canPush;
using quillmere::task::commitSavedText;
using quillmere::task::nothingStagedText;
using quillmere::task::pullConfirmedText;
using quillmere::task::pullLinkText;
using quillmere::task::pushConfirmedText;
using quillmere::task::PushDestination;
using quillmere::task::pushDestination;
using quillmere::task::repositoryText;
using quillmere::task::showsCredentialLine;
using quillmere::task::stagedStatusText;

using namespace quillmere;
using namespace quillmere::task;

namespace {

CommitPreview staged(std::vector<CommitPreview::Change> changes)
{
    return CommitPreview{.repository = "~/work/site",
                         .ref = "task/fix-login",
                         .fingerprint = "f1",
                         .previous = std::nullopt,
                         .head = "abcdef0123456789",
                         .changes = std::move(changes)};
}

// `count` copies of a text.
QString times(const QString &text, qsizetype count)
{
    return text.repeated(count);
}

} // namespace

TEST(GitRules, TheCommitMessageCountsUtf16UnitsAndMustNotBeBlank)
{
    const CommitPreview one = staged({{.path = "a.txt", .status = "M"}});
    const QString pair = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units
    const struct
    {
        QString message;
        bool busy;
        bool enabled;
        const char *why;
    } cases[] = {
        {QStringLiteral("Fix the form"), false, true, "a message"},
        {times(QStringLiteral("a"), 4000), false, true, "4,000 units"},
        {times(QStringLiteral("a"), 4001), false, false, "4,001 units"},
        {times(QStringLiteral("a"), 3998) + pair, false, true, "4,000 units ending in a surrogate pair"},
        {times(QStringLiteral("a"), 3999) + pair, false, false, "a surrogate pair counts as two"},
        {QStringLiteral("  \n\t \n"), false, false, "only blanks and newlines"},
        {QString(), false, false, "empty"},
        {QStringLiteral("  padded  "), false, true, "blanks around text still count as text"},
        {QStringLiteral("Fix the form"), true, false, "busy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(canCreateCommit(one, c.message, c.busy), c.enabled);
    }
    EXPECT_FALSE(canCreateCommit(staged({}), QStringLiteral("Fix"), false)) << "nothing staged";
}

TEST(GitRules, ThePullRequestTitleAndDescriptionCountUtf8Bytes)
{
    const QString threeBytes = QStringLiteral("€"); // U+20AC: three UTF-8 bytes, one UTF-16 unit
    const struct
    {
        QString title;
        QString description;
        bool enabled;
        const char *why;
    } cases[] = {
        {QStringLiteral("Fix"), QString(), true, "an empty description is allowed"},
        {times(QStringLiteral("a"), 256), QString(), true, "a title of 256 bytes"},
        {times(QStringLiteral("a"), 257), QString(), false, "a title of 257 bytes"},
        {times(QStringLiteral("a"), 253) + threeBytes, QString(), true, "256 bytes ending in a three-byte character"},
        {times(QStringLiteral("a"), 254) + threeBytes, QString(), false, "257 bytes in 255 units"},
        {times(threeBytes, 100), QString(), false, "100 characters of three bytes"},
        {times(QStringLiteral("a"), 250) + times(QStringLiteral(" "), 7), QString(), false,
         "trailing blanks count"},
        {QStringLiteral(" \n\t "), QString(), false, "a blank title"},
        {QStringLiteral("Fix"), times(QStringLiteral("b"), 8000), true, "a description of 8,000 bytes"},
        {QStringLiteral("Fix"), times(QStringLiteral("b"), 8001), false, "a description of 8,001 bytes"},
        {QStringLiteral("Fix"), times(QStringLiteral("b"), 7997) + threeBytes, true, "8,000 bytes, multi-byte"},
        {QStringLiteral("Fix"), times(QStringLiteral("b"), 7998) + threeBytes, false, "8,001 bytes, multi-byte"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(canCreatePull(c.title, c.description, false), c.enabled);
    }
    EXPECT_FALSE(canCreatePull(QStringLiteral("Fix"), QString(), true)) << "busy";
}

TEST(GitRules, StatusLettersAreExactAndCaseSensitive)
{
    const struct
    {
        const char *letter;
        const char *word;
    } cases[] = {
        {"A", "Added"},    {"D", "Removed"},  {"T", "Type changed"}, {"M", "Modified"},
        {"R", "Modified"}, {"?", "Modified"}, {"a", "Modified"},     {"", "Modified"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(stagedStatusText(c.letter), QString::fromUtf8(c.word));
    }
}

TEST(GitRules, CommitsAreCutToSevenCharactersAndShortOnesShownWhole)
{
    const struct
    {
        std::string commit;
        QString saved;
        QString pushed;
    } cases[] = {
        {"0123456789abcdef", "Local commit 0123456 saved.", "Destination confirmed 0123456."},
        {"0123456", "Local commit 0123456 saved.", "Destination confirmed 0123456."},
        {"abc", "Local commit abc saved.", "Destination confirmed abc."},
        {"", "Local commit  saved.", "Destination confirmed ."},
        // Cut by characters: a pair of UTF-16 units is never split.
        {"012345\xF0\x9F\x98\x80" "9", QStringLiteral("Local commit 012345") + QString::fromUcs4(U"\U0001F600") +
                                        QStringLiteral(" saved."),
         QStringLiteral("Destination confirmed 012345") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(".")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.commit);
        EXPECT_EQ(commitSavedText({.commit = c.commit}), c.saved);
        EXPECT_EQ(pushConfirmedText({.commit = c.commit}), c.pushed);
    }
}

TEST(GitRules, NothingStagedSaysWhereTheBranchStands)
{
    const QString stage = QStringLiteral("Stage files in the task workspace to commit them here.");
    const struct
    {
        std::optional<std::string> previous;
        QString text;
    } cases[] = {
        {std::nullopt, stage},
        {"abcdef0123456789", stage},
        {"ABCDEF0123456789", QStringLiteral("The staged files match the local branch at ABCDEF0.")},
        {"12345", QStringLiteral("The staged files match the local branch at 12345.")},
    };
    for (const auto &c : cases) {
        CommitPreview preview = staged({});
        preview.previous = c.previous;
        EXPECT_EQ(nothingStagedText(preview), c.text);
    }
}

TEST(GitRules, APushIsHeldOnlyWhenTheDestinationHasTheExactCommit)
{
    const struct
    {
        std::optional<std::string> previous;
        PushDestination destination;
        bool enabled;
    } cases[] = {
        {std::nullopt, PushDestination::created, true},
        {"abcdef0", PushDestination::hasCommit, false},
        {"ABCDEF0", PushDestination::movesTip, true}, // another case is another text
        {"1234567", PushDestination::movesTip, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previous.value_or("(none)"));
        const PushPreview preview{.repository = "~/site",
                                  .remote = "https://github.com/acme/site.git",
                                  .ref = "task/fix",
                                  .commit = "abcdef0",
                                  .previous = c.previous,
                                  .fingerprint = "p1"};
        EXPECT_EQ(pushDestination(preview), c.destination);
        EXPECT_EQ(canPush(preview, false), c.enabled);
        EXPECT_FALSE(canPush(preview, true));
    }
}

TEST(GitRules, PullRequestTexts)
{
    PullPreview preview{.github = "acme/site",
                        .branch = "task/fix",
                        .base = "main",
                        .baseCommit = "b",
                        .commit = "c",
                        .fingerprint = "f",
                        .existing = std::nullopt,
                        .credentialSource = std::nullopt};
    EXPECT_EQ(repositoryText(preview), "github.com/acme/site");
    for (const auto &[source, shown] : std::initializer_list<std::pair<std::optional<std::string>, bool>>{
             {"bitwarden", true}, {"Bitwarden", false}, {"keychain", false}, {"", false}, {std::nullopt, false}}) {
        preview.credentialSource = source;
        EXPECT_EQ(showsCredentialLine(preview), shown) << source.value_or("(none)");
    }
    const PullReceipt draft{.number = 12345, .url = "https://github.com/acme/site/pull/12345", .draft = true};
    const PullReceipt open{.number = 7, .url = "https://github.com/acme/site/pull/7", .draft = false};
    EXPECT_EQ(pullLinkText(draft), "Open draft #12345 on GitHub");
    EXPECT_EQ(pullConfirmedText(draft), "Draft #12345 confirmed on GitHub.");
    EXPECT_EQ(pullLinkText(open), "Open pull request #7 on GitHub");
    EXPECT_EQ(pullConfirmedText(open), "Pull request #7 confirmed on GitHub.");
}
