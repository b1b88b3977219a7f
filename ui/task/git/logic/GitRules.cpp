#include "ui/task/git/logic/GitRules.h"

namespace quillmere::task {

QString shortCommit(const std::string &commit)
{
    // Counted in code points: a cut never splits a surrogate pair.
    const QString text = QString::fromStdString(commit);
    qsizetype end = 0;
    for (int points = 0; points < 7 && end < text.size(); ++points)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return text.left(end);
}

QString stagedStatusText(std::string_view status)
{
    if (status == "A")
        return QStringLiteral("Added");
    if (status == "D")
        return QStringLiteral("Removed");
    if (status == "T")
        return QStringLiteral("Type changed");
    return QStringLiteral("Modified");
}

QString nothingStagedText(const CommitPreview &preview)
{
    if (!preview.previous || *preview.previous == preview.head)
        return QStringLiteral("Stage files in the task workspace to commit them here.");
    return QStringLiteral("The staged files match the local branch at ") + shortCommit(*preview.previous) +
           QLatin1Char('.');
}

bool canCreateCommit(const CommitPreview &preview, const QString &message, bool busy)
{
    return !busy && !preview.changes.empty() && message.size() <= kCommitMessageLimit && !message.trimmed().isEmpty();
}

PushDestination pushDestination(const PushPreview &preview)
{
    if (!preview.previous)
        return PushDestination::created;
    return *preview.previous == preview.commit ? PushDestination::hasCommit : PushDestination::movesTip;
}

bool canPush(const PushPreview &preview, bool busy)
{
    return !busy && pushDestination(preview) != PushDestination::hasCommit;
}

bool canCreatePull(const QString &title, const QString &description, bool busy)
{
    return !busy && !title.trimmed().isEmpty() && title.toUtf8().size() <= kPullTitleLimit &&
           description.toUtf8().size() <= kPullDescriptionLimit;
}

bool showsCredentialLine(const PullPreview &preview)
{
    return preview.credentialSource == "bitwarden";
}

QString repositoryText(const PullPreview &preview)
{
    return QString::fromUtf8(kGithubHost.data(), qsizetype(kGithubHost.size())) + QLatin1Char('/') +
           QString::fromStdString(preview.github);
}

QString pullLinkText(const PullReceipt &receipt)
{
    return (receipt.draft ? QStringLiteral("Open draft #") : QStringLiteral("Open pull request #")) +
           QString::number(receipt.number) + QStringLiteral(" on GitHub");
}

QString commitSavedText(const CommitReceipt &receipt)
{
    return QStringLiteral("Local commit ") + shortCommit(receipt.commit) + QStringLiteral(" saved.");
}

QString pushConfirmedText(const CommitReceipt &receipt)
{
    return QStringLiteral("Destination confirmed ") + shortCommit(receipt.commit) + QLatin1Char('.');
}

QString pullConfirmedText(const PullReceipt &receipt)
{
    return (receipt.draft ? QStringLiteral("Draft #") : QStringLiteral("Pull request #")) +
           QString::number(receipt.number) + QStringLiteral(" confirmed on GitHub.");
}

} // namespace quillmere::task
