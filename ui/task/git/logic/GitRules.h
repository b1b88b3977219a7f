#pragma once

#include "service/records/TaskWork.h"

#include <QString>

#include <string>
#include <string_view>

namespace quillmere::task {

// What the git actions show and allow, without a widget: the words, the
// cuts and the limits of the commit, push and pull-request sheets.

// The web host that "Repository" names before a GitHub path.
inline constexpr std::string_view kGithubHost = "github.com";

// The first seven characters of a commit, all of it when shorter.
QString shortCommit(const std::string &commit);

// The word for a staged file's git status letter; exact and case-sensitive.
QString stagedStatusText(std::string_view status);

// Shown in place of the staged files when nothing is staged.
QString nothingStagedText(const CommitPreview &preview);

// The commit message limit counts UTF-16 code units, as typed.
inline constexpr qsizetype kCommitMessageLimit = 4000;
bool canCreateCommit(const CommitPreview &preview, const QString &message, bool busy);

// What the push sheet says of the destination's branch.
enum class PushDestination {
    hasCommit, // already at the commit: nothing to push
    movesTip,  // another commit there now
    created,   // no such branch there yet
};
PushDestination pushDestination(const PushPreview &preview);
bool canPush(const PushPreview &preview, bool busy);

// GitHub's limits count UTF-8 bytes.
inline constexpr qsizetype kPullTitleLimit = 256;
inline constexpr qsizetype kPullDescriptionLimit = 8000;
bool canCreatePull(const QString &title, const QString &description, bool busy);

// Only the one source the sheet knows gets a line.
bool showsCredentialLine(const PullPreview &preview);

QString repositoryText(const PullPreview &preview);
QString pullLinkText(const PullReceipt &receipt);

// The panel's status line after each confirmation.
QString commitSavedText(const CommitReceipt &receipt);
QString pushConfirmedText(const CommitReceipt &receipt);
QString pullConfirmedText(const PullReceipt &receipt);

} // namespace quillmere::task
