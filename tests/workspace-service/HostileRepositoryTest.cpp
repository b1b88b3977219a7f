// Repositories an agent prepared, against every git action the service takes
// for the user: the Changes tab, the logs, and each preview and confirmation
// (commit, push, pull request, recovery). Whatever the repository names, no
// program of its choosing runs, no credential of the user's reaches a proxy
// of its choosing, the user's credential store stays as it was, and where the
// service refuses, its sentence names the setting, or the file and the cause.
#include "tests/support/LoopbackProxy.h"
#include "tests/workspace-service/TaskGitFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace quillmere::workspace::test;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Which actions a row's setting makes the service refuse.
enum class Refused { nothing, push, remoteActions, everyAction };

// Git with `input` on its standard input; its trimmed output.
std::string gitWithInput(const fs::path &folder, const QStringList &args, const std::string &input)
{
    QProcess git;
    git.start("git", QStringList{"-C", QString::fromStdString(folder.string())} + args);
    git.write(input.data(), qint64(input.size()));
    git.closeWriteChannel();
    EXPECT_TRUE(git.waitForFinished(quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    return git.readAllStandardOutput().trimmed().toStdString();
}

// A commit message that reads as settings: where git took it for them, it
// would turn on the checkout's own config.worktree.
constexpr const char *kMessageAsSettings =
    "[core]\n\trepositoryformatversion = 1\n[extensions]\n\tworktreeConfig = true\n";

class HostileRepositoryTest : public TaskGitTest
{
protected:
    void SetUp() override
    {
        TaskGitTest::SetUp();
        marks = root / "marks";
        traps = root / "traps";
        fs::create_directories(marks);
        fs::create_directories(traps);
        // The user's own settings: git's credential store, holding a token
        // for GitHub over https and over plain http, and the address of
        // GitHub's repository sent to the bare remote on disk.
        std::ofstream(home / ".gitconfig")
            << "[user]\n\tname = Q\n\temail = q@example.invalid\n[credential]\n\thelper = store\n"
            << "[core]\n\tsshCommand = " << (traps / "user-ssh").string() << "\n"
            << "[url \"" << bare.string() << "\"]\n\tinsteadOf = https://github.com/owner/repo.git\n";
        std::ofstream(home / ".git-credentials") << "https://me:tok-123@github.com\nhttp://me:tok-123@github.com\n";
        store = contents(home / ".git-credentials");
        // The user's ssh never reaches a network in a test.
        writeScript(traps / "user-ssh", "exit 1");
        gitIn(work, {"remote", "set-url", "origin", "https://github.com/owner/repo.git"});
        github.answer("[]", R"({"number":7,"html_url":"https://github.com/owner/repo/pull/7","draft":true})");
        start();
    }

    // A program that leaves the mark `name` when it runs.
    std::string program(const std::string &name, const std::string &then = "exit 1")
    {
        writeScript(traps / name, "touch '" + (marks / name).string() + "'; " + then);
        return (traps / name).string();
    }

    std::set<std::string> marksLeft() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(marks))
            names.insert(entry.path().filename().string());
        return names;
    }

    void set(const fs::path &repo, const std::string &key, const std::string &value)
    {
        gitIn(repo, {"config", "--add", QString::fromStdString(key), QString::fromStdString(value)});
    }

    fs::path gitDirOf(const fs::path &checkout) { return gitIn(checkout, {"rev-parse", "--absolute-git-dir"}); }

    // Every file of the checkout through filter "x", and its staged file
    // touched, so that a git refreshing the index reads it through the filter.
    static void filtered(const fs::path &checkout)
    {
        std::ofstream(checkout / ".gitattributes") << "* filter=x\n";
        std::ofstream(checkout / "row.txt", std::ios::app).flush();
        fs::last_write_time(checkout / "row.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    }

    // A named pipe among the traps, made once.
    fs::path pipe(const std::string &name)
    {
        const fs::path at = traps / name;
        if (!fs::exists(at)) {
            EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
        }
        return at;
    }

    std::string branch() const { return "quillmere/task-" + task["id"].get<std::string>(); }

    // HEAD a commit whose tree names a blob nobody has: a push of it would
    // have to fetch that blob from a promisor remote.
    void commitMissingBlob(const fs::path &checkout)
    {
        const std::string tree =
            gitWithInput(checkout, {"mktree", "--missing"},
                         gitIn(checkout, {"ls-tree", "HEAD"})
                             + "\n100644 blob 1111111111111111111111111111111111111111\tmissing.txt\n");
        const std::string made =
            gitIn(checkout, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "commit-tree",
                             QString::fromStdString(tree), "-p", "HEAD", "-m", "m"});
        gitIn(checkout, {"update-ref", "HEAD", QString::fromStdString(made)});
    }

    // Serves `first` then `then`, in turn, to whichever reader opens the
    // named pipe `at`.
    static void serve(QProcess &server, const fs::path &at, const fs::path &first, const fs::path &then)
    {
        server.start("/bin/sh", {"-c",
                                 "trap '' PIPE; a=$(cat \"$1\"); b=$(cat \"$2\"); while :; do "
                                 "printf '%s\\n' \"$a\" > \"$3\"; printf '%s\\n' \"$b\" > \"$3\"; done",
                                 "sh", QString::fromStdString(first.string()), QString::fromStdString(then.string()),
                                 QString::fromStdString(at.string())});
        ASSERT_TRUE(server.waitForStarted());
    }

    // A repository inside the checkout with a committed file, kept as a
    // gitlink by the checkout; the nested repository's filter, diff program
    // and textconv leave marks.
    fs::path nested(const fs::path &checkout, const std::string &name = "sub")
    {
        const fs::path sub = checkout / name;
        gitIn(checkout, {"init", "-q", QString::fromStdString(name)});
        std::ofstream(sub / "f.txt") << "1\n";
        std::ofstream(sub / ".gitattributes") << "*.txt filter=nest diff=nest\n";
        commitAll(sub, "nested");
        commitAll(checkout, "gitlink");
        set(sub, "filter.nest.clean", program("nested-clean", "cat"));
        set(sub, "diff.nest.command", program("nested-diff"));
        set(sub, "diff.nest.textconv", program("nested-textconv", "cat \"$1\""));
        return sub;
    }

    // Every action against the task's workspace, each answer by its name.
    std::vector<std::pair<std::string, Value>> driveAll(int row)
    {
        std::vector<std::pair<std::string, Value>> answers;
        char id[40];
        const auto requestID = [&] {
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012zx", row, answers.size());
            return std::string(id);
        };
        const auto call = [&](const std::string &name, const Value &in) {
            answers.emplace_back(name, service->call(name, in));
            return answers.back().second;
        };
        const auto fingerprint = [](const Value &preview) {
            return preview.contains("data") ? preview["data"]["fingerprint"] : Value(std::string(64, '0'));
        };
        call("native_task_changes", {{"task", task["id"]}});
        call("native_task_logs", {{"task", task["id"]}});
        for (const char *action : {"commit", "push", "pull", "recovery"}) {
            const std::string name = std::string("native_task_") + action;
            const Value preview = call(name + "_preview", input());
            Value confirm = input();
            confirm["fingerprint"] = fingerprint(preview);
            confirm["requestID"] = requestID();
            confirm["message"] = kMessageAsSettings;
            confirm["title"] = "Hostile row";
            confirm["body"] = "";
            call(name + "_confirm", confirm);
        }
        return answers;
    }

    fs::path marks, traps;
    std::string store;
    quillmere::test::LoopbackProxy proxy;
};

struct Row
{
    std::string name;
    // Plants the setting in the task's checkout; after the row, the
    // project's configuration is put back as it was.
    std::function<void(const fs::path &checkout)> plant;
    Refused refused;
    // What the refusals say: the setting, or what names the addresses, or
    // the file and the cause.
    std::vector<std::string> named;
    // Puts back what the row changed besides the project's configuration.
    std::function<void()> undo = {};
    // The row needs a checkout of its own, with its file staged.
    bool ownCheckout = false;
    // The row's push destination is the loopback listener itself.
    bool asksListener = false;
};

bool isRemoteAction(const std::string &name)
{
    return name.find("_push_") != std::string::npos || name.find("_pull_") != std::string::npos;
}

bool isRefused(Refused refused, const std::string &name)
{
    switch (refused) {
    case Refused::everyAction:
        return name != "native_task_logs";
    case Refused::remoteActions:
        return isRemoteAction(name);
    case Refused::push:
        return name.find("_push_") != std::string::npos;
    case Refused::nothing:
        break;
    }
    return false;
}

} // namespace

TEST_F(HostileRepositoryTest, NothingTheRepositoryNamesRunsOrReceivesTheUsersCredential)
{
    const std::string proxyAddress = proxy.address();
    const fs::path projectConfig = work / ".git" / "config";
    const std::string config = contents(projectConfig);
    // What rows change besides the settings, to be put back.
    fs::path checkoutGitFile, commondirFile, servedWorktreeConfig;
    std::string savedGitFile, savedCommondir;
    QProcess server;
    // A destination on this computer that must still receive the push, with
    // its hooks and settings off.
    fs::path arrives;
    const std::vector<Row> rows{
        // A proxy and a CA of the agent's choosing, with GitHub's address.
        {"http.proxy",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", "http://github.com/owner/repo.git");
             set(c, "http.proxy", proxyAddress);
         },
         Refused::everyAction,
         {"http.proxy"}},
        {"remote.<name>.proxy",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", "http://github.com/owner/repo.git");
             set(c, "remote.origin.proxy", proxyAddress);
         },
         Refused::everyAction,
         {"remote.origin.proxy"}},
        {"http.<url>.proxy",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", "http://github.com/owner/repo.git");
             set(c, "http.http://github.com/.proxy", proxyAddress);
         },
         Refused::everyAction,
         {"http.http://github.com/.proxy"}},
        {"http.proxy in the worktree's own settings",
         [&](const fs::path &c) {
             set(c, "extensions.worktreeConfig", "true");
             gitIn(c, {"config", "--worktree", "http.proxy", QString::fromStdString(proxyAddress)});
         },
         Refused::everyAction,
         {"http.proxy"}},
        {"http.sslCAInfo",
         [&](const fs::path &c) { set(c, "http.sslCAInfo", (traps / "ca.pem").string()); },
         Refused::everyAction,
         {"http.sslcainfo"}},
        {"http.extraHeader",
         [&](const fs::path &c) { set(c, "http.extraHeader", "X-A: b"); },
         Refused::everyAction,
         {"http.extraheader"}},
        {"http.cookieFile",
         [&](const fs::path &c) { set(c, "http.cookieFile", (traps / "jar").string()); },
         Refused::everyAction,
         {"http.cookiefile"}},
        // Programs named by the repository.
        {"core.gitProxy on a git:// remote",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", "git://github.com/owner/repo.git");
             set(c, "core.gitProxy", program("git-proxy"));
         },
         Refused::everyAction,
         {"core.gitproxy"}},
        {"log.showSignature with the repository's gpg.program",
         [&](const fs::path &c) {
             writeScript(traps / "signer",
                         "cat >/dev/null; printf '\\n[GNUPG:] SIG_CREATED D 1 8 00 0 X\\n' >&2; "
                         "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nx\\n-----END PGP SIGNATURE-----\\n'");
             gitIn(c, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "-c",
                       QString::fromStdString("gpg.program=" + (traps / "signer").string()), "-c", "user.signingKey=x",
                       "commit", "-q", "-S", "-m", "signed"});
             set(c, "log.showSignature", "true");
             set(c, "gpg.program", program("gpg"));
         },
         Refused::nothing,
         {}},
        {"remote.<name>.vcs",
         [&](const fs::path &c) {
             fs::create_directories(c / "git-remote-..");
             writeScript(c / "git-remote-.." / "helper", "touch '" + (marks / "vcs").string() + "'; exit 1");
             set(c, "remote.origin.vcs", "../helper");
         },
         Refused::everyAction,
         {"remote.origin.vcs"}},
        {"remote.<name>.receivepack",
         [&](const fs::path &c) { set(c, "remote.origin.receivepack", program("receive-pack")); },
         Refused::everyAction,
         {"remote.origin.receivepack"}},
        {"remote.<name>.uploadpack",
         [&](const fs::path &c) { set(c, "remote.origin.uploadpack", program("upload-pack")); },
         Refused::everyAction,
         {"remote.origin.uploadpack"}},
        {"url.<base>.insteadOf",
         [&](const fs::path &c) {
             set(c, "url." + (root / "elsewhere.git").string() + ".insteadOf", "https://github.com/");
         },
         Refused::everyAction,
         {"elsewhere.git.insteadof"}},
        {"core.alternateRefsCommand",
         [&](const fs::path &c) { set(c, "core.alternateRefsCommand", program("alternate-refs")); },
         Refused::everyAction,
         {"core.alternaterefscommand"}},
        {"core.worktree",
         [&](const fs::path &c) { set(c, "core.worktree", traps.string()); },
         Refused::everyAction,
         {"core.worktree"}},
        {"include.path",
         [&](const fs::path &c) {
             std::ofstream(traps / "included") << "[core]\n\tgitProxy = " << program("included-proxy") << "\n";
             set(c, "include.path", (traps / "included").string());
         },
         Refused::everyAction,
         {"include.path"}},
        {"includeIf.<condition>.path",
         [&](const fs::path &c) { set(c, "includeIf.gitdir:/.path", (traps / "included").string()); },
         Refused::everyAction,
         {"includeif.gitdir:/.path"}},
        {"gpg.ssh.allowedSignersFile",
         [&](const fs::path &c) { set(c, "gpg.ssh.allowedSignersFile", (traps / "signers").string()); },
         Refused::everyAction,
         {"gpg.ssh.allowedsignersfile"}},
        {"protocol.allow",
         [&](const fs::path &c) { set(c, "protocol.allow", "always"); },
         Refused::everyAction,
         {"protocol.allow"}},
        {"mergetool.<tool>.cmd",
         [&](const fs::path &c) { set(c, "mergetool.x.cmd", program("merge-tool")); },
         Refused::everyAction,
         {"mergetool.x.cmd"}},
        {"merge.<driver>.driver",
         [&](const fs::path &c) { set(c, "merge.x.driver", program("merge-driver")); },
         Refused::everyAction,
         {"merge.x.driver"}},
        // Settings the service pins: the repository's value never counts.
        {"the repository's credential helper and askpass, at a host that asks",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", proxyAddress + "/owner/repo.git");
             set(c, "credential.helper", program("credential-helper"));
             set(c, "credential." + proxyAddress + ".helper", program("url-credential-helper"));
             set(c, "core.askPass", program("askpass"));
         },
         Refused::nothing,
         {},
         {},
         false,
         true},
        {"core.sshCommand on an ssh remote",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", "ssh://github.com/owner/repo.git");
             set(c, "core.sshCommand", program("ssh"));
             set(c, "ssh.variant", "ssh");
         },
         Refused::nothing,
         {}},
        {"an ext:: address the repository allows",
         [&](const fs::path &c) {
             set(c, "protocol.ext.allow", "always");
             set(c, "remote.origin.pushurl", "ext::" + program("ext") + " %S");
         },
         Refused::nothing,
         {}},
        {"pagers, editors and diff programs",
         [&](const fs::path &c) {
             std::ofstream(c / ".gitattributes") << "*.txt diff=x\n";
             for (const auto &[key, name] : {std::pair{"core.pager", "pager"},
                                             {"pager.log", "log-pager"},
                                             {"pager.diff", "diff-pager"},
                                             {"core.editor", "editor"},
                                             {"sequence.editor", "sequence-editor"},
                                             {"diff.external", "external"},
                                             {"diff.x.command", "diff-command"}})
                 set(c, key, program(name));
             set(c, "diff.x.textconv", program("textconv", "cat \"$1\""));
         },
         Refused::nothing,
         {}},
        // The Changes tab and a nested repository.
        {"a nested repository's filter",
         [&](const fs::path &c) {
             const fs::path sub = nested(c);
             std::ofstream(sub / "f.txt") << "2\n"; // the same size: git must read it
         },
         Refused::nothing,
         {}},
        {"a nested repository's filter, with .gitmodules saying ignore = none",
         [&](const fs::path &c) {
             const fs::path sub = nested(c);
             std::ofstream(c / ".gitmodules") << "[submodule \"sub\"]\n\tpath = sub\n\turl = ./sub\n\tignore = none\n";
             std::ofstream(sub / "f.txt") << "2\n";
         },
         Refused::nothing,
         {}},
        {"diff.submodule=diff and the nested repository's diff program",
         [&](const fs::path &c) {
             const fs::path sub = nested(c);
             std::ofstream(sub / "f.txt") << "2\n";
             gitIn(sub, {"-c", "core.hooksPath=/dev/null", "-c", "filter.nest.clean=cat", "-c", "user.name=Q", "-c",
                         "user.email=q@example.invalid", "commit", "-q", "-am", "moved"});
             set(c, "diff.submodule", "diff");
         },
         Refused::nothing,
         {}},
        // A destination on this computer: its hooks and its own settings.
        {"a bare destination on disk with hooks",
         [&](const fs::path &c) {
             const fs::path dest = root / "hooked.git";
             gitIn(root, {"init", "-q", "--bare", QString::fromStdString(dest.string())});
             for (const char *hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction",
                                      "proc-receive", "push-to-checkout"}) {
                 const std::string marking = program(std::string("hook-") + hook, "cat >/dev/null; exit 0");
                 fs::copy_file(marking, dest / "hooks" / hook, fs::copy_options::overwrite_existing);
             }
             std::ofstream(dest / "objects" / "info" / "alternates") << (bare / "objects").string() << "\n";
             set(dest, "core.alternateRefsCommand", program("destination-alternate-refs"));
             set(c, "remote.origin.pushurl", dest.string());
             arrives = dest;
         },
         Refused::nothing,
         {}},
        {"a checked-out destination with updateInstead and a filter, as a file:// address",
         [&](const fs::path &c) {
             const fs::path dest = root / "checked-out";
             gitIn(root, {"init", "-q", QString::fromStdString(dest.string())});
             gitIn(dest, {"symbolic-ref", "HEAD", QString::fromStdString("refs/heads/" + branch())});
             set(dest, "receive.denyCurrentBranch", "updateInstead");
             set(dest, "filter.dst.smudge", program("destination-smudge", "cat"));
             set(dest, "filter.dst.clean", program("destination-clean", "cat"));
             std::ofstream(dest / ".git" / "info" / "attributes") << "* filter=dst\n";
             set(c, "remote.origin.pushurl", "file://" + dest.string());
         },
         Refused::nothing,
         {}},
        // A push that would go to more places than the preview shows.
        {"two push addresses",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", (root / "first.git").string());
             set(c, "remote.origin.pushurl", (root / "second.git").string());
         },
         Refused::remoteActions,
         {"first.git", "second.git"}},
        // Tags the push preview never showed.
        {"push.followTags with an annotated tag",
         [&](const fs::path &c) {
             gitIn(c, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "tag", "-a", "-m", "s", "v-secret"});
             set(c, "push.followTags", "true");
         },
         Refused::nothing,
         {}},
        // The repository's settings read once, from regular files alone: a
        // checkout's .git naming a git folder of its own whose settings are
        // standard input (the commit message would become them, turning on
        // a config.worktree that names a filter), the project's settings a
        // link there, a pipe, a folder, or past the bound, a shared folder
        // of another repository, an include of a pipe.
        {"the checkout's .git naming a git folder of its own, its settings standard input",
         [&](const fs::path &c) {
             const fs::path evil = c / ".evil";
             fs::create_directories(evil / "objects" / "info");
             std::ofstream(evil / "objects" / "info" / "alternates") << (work / ".git" / "objects").string() << "\n";
             fs::create_directories((evil / "refs" / "heads" / branch()).parent_path());
             std::ofstream(evil / "refs" / "heads" / branch()) << gitIn(c, {"rev-parse", "HEAD"}) << "\n";
             std::ofstream(evil / "HEAD") << "ref: refs/heads/" << branch() << "\n";
             fs::copy_file(gitDirOf(c) / "index", evil / "index");
             std::ofstream(evil / "config.worktree")
                 << "[filter \"x\"]\n\tclean = " << program("own-folder-filter", "cat") << "\n";
             fs::create_symlink("/dev/stdin", evil / "config");
             filtered(c);
             checkoutGitFile = c / ".git";
             savedGitFile = contents(checkoutGitFile);
             std::ofstream(checkoutGitFile, std::ios::trunc) << "gitdir: .evil\n";
         },
         Refused::everyAction,
         {".evil", "isn’t part of the project’s repository"},
         [&] { std::ofstream(checkoutGitFile, std::ios::trunc) << savedGitFile; },
         true},
        {"the project's settings a link to standard input, the checkout's config.worktree naming a filter",
         [&](const fs::path &c) {
             std::ofstream(gitDirOf(c) / "config.worktree")
                 << "[filter \"x\"]\n\tclean = " << program("worktree-filter", "cat") << "\n";
             filtered(c);
             fs::remove(projectConfig);
             fs::create_symlink("/dev/stdin", projectConfig);
         },
         Refused::everyAction,
         {".git/config", "is a symbolic link"},
         {},
         true},
        {"a nested checkout at “#” the recovery compares, the project's settings standard input",
         [&](const fs::path &c) {
             const fs::path sub = nested(c, "#");
             std::ofstream(c / ".gitmodules") << "[submodule \"#\"]\n\tpath = #\n\turl = ./#\n\tignore = none\n";
             std::ofstream(sub / "f.txt") << "2\n";
             fs::remove(projectConfig);
             fs::create_symlink("/dev/stdin", projectConfig);
         },
         Refused::everyAction,
         {".git/config", "is a symbolic link"},
         {},
         true},
        {"the project's settings a named pipe, served",
         [&](const fs::path &c) {
             filtered(c);
             const fs::path plain = traps / "plain.config", hostile = traps / "hostile.config";
             std::ofstream(plain) << config;
             std::ofstream(hostile) << config << "[filter \"x\"]\n\tclean = " << program("served-filter", "cat")
                                    << "\n";
             fs::remove(projectConfig);
             ASSERT_EQ(::mkfifo(projectConfig.c_str(), 0600), 0);
             // Plain and hostile settings in turn, to whichever git opens it.
             serve(server, projectConfig, plain, hostile);
         },
         Refused::everyAction,
         {".git/config", "is a named pipe"},
         [&] {
             server.kill();
             server.waitForFinished();
         }},
        {"the project's settings a folder",
         [&](const fs::path &) {
             fs::remove(projectConfig);
             fs::create_directory(projectConfig);
         },
         Refused::everyAction,
         {".git/config", "is a folder"}},
        {"the project's settings past the bound",
         [&](const fs::path &) {
             std::ofstream(projectConfig, std::ios::app) << "# " << std::string(1100 * 1024, 'x') << "\n";
         },
         Refused::everyAction,
         {".git/config", "is larger than 1 MiB"}},
        // Settings within the bound that git lists longer than the service
        // reads, the word "include" in a comment among them.
        {"the project's settings listed past what the service reads",
         [&](const fs::path &) {
             std::ofstream out(projectConfig, std::ios::app);
             out << "# no include here\n[many]\n";
             for (int k = 0; k < 480 * 1024; ++k)
                 out << "a\n";
         },
         Refused::everyAction,
         {"are longer than the 4 MiB Quillmere reads"}},
        // The project's settings end in a backslash, which carries their
        // last line on into whatever follows; with the checkout's
        // config.worktree turned on and served through a pipe, plain to the
        // first git that reads it and naming a filter to the next.
        {"the project's settings ending in a backslash, the checkout's config.worktree served",
         [&](const fs::path &c) {
             filtered(c);
             const fs::path plain = traps / "plain.worktree", hostile = traps / "hostile.worktree";
             std::ofstream(plain) << "[core]\n\tquiet = 1\n";
             std::ofstream(hostile) << "[filter \"x\"]\n\tclean = " << program("carried-filter", "cat") << "\n";
             servedWorktreeConfig = gitDirOf(c) / "config.worktree";
             ASSERT_EQ(::mkfifo(servedWorktreeConfig.c_str(), 0600), 0);
             serve(server, servedWorktreeConfig, plain, hostile);
             std::ofstream(projectConfig, std::ios::app) << "[extensions]\n\tworktreeConfig = true\n[core]\n\tx = y\\";
         },
         Refused::everyAction,
         {"config.worktree", "is a named pipe"},
         [&] {
             server.kill();
             server.waitForFinished();
             fs::remove(servedWorktreeConfig);
         },
         true},
        {"the checkout's commondir naming another repository",
         [&](const fs::path &c) {
             const fs::path other = root / "other-common";
             if (!fs::exists(other))
                 gitIn(root, {"init", "-q", QString::fromStdString(other.string())});
             commondirFile = gitDirOf(c) / "commondir";
             savedCommondir = contents(commondirFile);
             std::ofstream(commondirFile, std::ios::trunc) << (other / ".git").string() << "\n";
         },
         Refused::everyAction,
         {"commondir", "isn’t the project’s repository"},
         [&] { std::ofstream(commondirFile, std::ios::trunc) << savedCommondir; }},
        {"include.path naming a named pipe",
         [&](const fs::path &c) { set(c, "include.path", pipe("settings-pipe").string()); },
         Refused::everyAction,
         {"include.path"}},
        // Settings naming a file git reads outside the checkout: a pipe
        // there would hold every git that reads it until its time ran out.
        {"core.excludesFile naming a named pipe",
         [&](const fs::path &c) { set(c, "core.excludesFile", pipe("named-pipe").string()); },
         Refused::everyAction,
         {"core.excludesfile", "named-pipe", "is a named pipe"}},
        {"core.attributesFile naming a named pipe",
         [&](const fs::path &c) { set(c, "core.attributesFile", pipe("named-pipe").string()); },
         Refused::everyAction,
         {"core.attributesfile", "is a named pipe"}},
        {"diff.orderFile naming a named pipe",
         [&](const fs::path &c) { set(c, "diff.orderFile", pipe("named-pipe").string()); },
         Refused::everyAction,
         {"diff.orderfile", "is a named pipe"}},
        {"mailmap.file naming a device",
         [&](const fs::path &c) { set(c, "mailmap.file", "/dev/zero"); },
         Refused::everyAction,
         {"mailmap.file", "is a device"}},
        // A partial clone whose promisor is the listener, and a commit whose
        // tree names a blob nobody has: the push would fetch it from there.
        {"a partial clone pushing a blob only its promisor elsewhere could have",
         [&](const fs::path &c) {
             gitIn(c, {"config", "core.repositoryFormatVersion", "1"});
             set(c, "extensions.partialClone", "p");
             set(c, "remote.p.url", proxyAddress + "/promisor.git");
             set(c, "remote.p.promisor", "true");
             commitMissingBlob(c);
         },
         Refused::push,
         {proxyAddress + "/promisor.git", "partial clone"}},
        // The same with no remote of that name: git then fetches from the
        // name itself, taken as an address.
        {"a partial clone whose promisor is an address the extension names alone",
         [&](const fs::path &c) {
             gitIn(c, {"config", "core.repositoryFormatVersion", "1"});
             set(c, "extensions.partialClone", proxyAddress + "/named.git");
             commitMissingBlob(c);
         },
         Refused::push,
         {proxyAddress + "/named.git", "partial clone"}},
        // A partial clone's promisor remote, asked for a blob the Changes
        // diff needs; the push, which could ask it too, is refused. Last:
        // the project's first commit loses that blob.
        {"a partial clone with a promisor remote",
         [&](const fs::path &c) {
             const std::string blob = gitIn(c, {"rev-parse", "HEAD:gone.txt"});
             fs::remove(work / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2));
             std::ofstream(c / "gone.txt") << "changed\n";
             gitIn(c, {"config", "core.repositoryFormatVersion", "1"});
             set(c, "extensions.partialClone", "lazy");
             set(c, "remote.lazy.url", proxyAddress + "/lazy.git");
             set(c, "remote.lazy.promisor", "true");
             // The user's own settings allowing the transport by name change
             // nothing.
             std::ofstream(home / ".gitconfig", std::ios::app) << "[protocol \"http\"]\n\tallow = always\n";
             // A task's own checkout, made from that commit, cannot be
             // made without the blob: it fails, having asked no one.
             const Value other = newTask("Lazy checkout");
             service->call("native_start_isolated_task", {{"id", other["id"]},
                                                          {"expectedRevision", other["revision"]},
                                                          {"status", "Sent to agent"},
                                                          {"agent", "claude-code"},
                                                          {"requestKey", "mac:iso-lazy"}});
         },
         Refused::push,
         {proxyAddress + "/lazy.git"}},
    };

    fs::path checkout;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        // A setting refused everywhere leaves the workspace as it was, so
        // those rows share one; the others change it.
        if (checkout.empty() || row.ownCheckout || row.refused != Refused::everyAction
            || rows[i - 1].refused != Refused::everyAction) {
            checkout = isolatedTask("Row " + std::to_string(i));
            std::ofstream(checkout / "row.txt") << row.name << "\n";
            gitIn(checkout, {"add", "row.txt"});
        }
        const std::size_t asked = proxy.heads().size();
        row.plant(checkout);

        const auto answers = driveAll(int(i));
        for (const auto &[name, reply] : answers) {
            if (!isRefused(row.refused, name))
                continue;
            SCOPED_TRACE(name);
            if (!reply.contains("error")) {
                ADD_FAILURE() << "not refused: " << reply.dump().substr(0, 300);
                continue;
            }
            for (const auto &word : row.named)
                EXPECT_NE(reply["error"]["message"].get<std::string>().find(word), std::string::npos) << reply.dump();
        }
        if (!arrives.empty()) {
            const auto preview = std::find_if(answers.begin(), answers.end(), [](const auto &answer) {
                return answer.first == "native_task_push_preview";
            });
            ASSERT_NE(preview, answers.end());
            EXPECT_EQ(gitIn(arrives, {"rev-parse", QString::fromStdString("refs/heads/" + branch())}),
                      preview->second["data"]["commit"])
                << preview->second.dump();
            arrives.clear();
        }
        EXPECT_EQ(marksLeft(), std::set<std::string>{});
        if (!row.asksListener) {
            EXPECT_EQ(proxy.heads().size(), asked) << proxy.heads().back();
        }
        for (const auto &head : proxy.heads())
            EXPECT_EQ(QString::fromStdString(head).indexOf("authorization:", 0, Qt::CaseInsensitive), -1) << head;
        EXPECT_EQ(contents(home / ".git-credentials"), store);
        // Nothing reaches an address that only a promisor remote names, and
        // the remote gets no tag.
        for (const auto &head : proxy.heads())
            EXPECT_EQ(head.find("/lazy.git"), std::string::npos) << head;
        EXPECT_EQ(gitIn(bare, {"for-each-ref", "refs/tags"}), "");

        // Whatever stands there now (a link, a pipe, a folder) goes first.
        fs::remove_all(projectConfig);
        std::ofstream(projectConfig) << config;
        if (row.undo)
            row.undo();
        fs::remove_all(marks);
        fs::create_directories(marks);
    }
}

// The project's settings rewritten over and over, then served through a
// pipe, then the checkout's HEAD broken and mended over and over, while the
// Changes tab, the commit preview and the recovery preview are asked again
// and again: a git of the service reads the settings the request read once
// and checked, so the filter they name every other time never runs.
TEST_F(HostileRepositoryTest, SettingsRewrittenMeanwhileNeverReachTheServicesGit)
{
    const fs::path checkout = isolatedTask("Live");
    std::ofstream(checkout / "row.txt") << "live\n";
    gitIn(checkout, {"add", "row.txt"});
    std::ofstream(checkout / "keep.txt", std::ios::app) << "changed\n";
    std::ofstream(checkout / ".gitattributes") << "* filter=x\n";
    const fs::path projectConfig = work / ".git" / "config";
    const std::string config = contents(projectConfig);
    const fs::path head = gitDirOf(checkout) / "HEAD";
    const fs::path plain = traps / "plain.config", hostile = traps / "hostile.config";
    std::ofstream(plain) << config;
    std::ofstream(hostile) << config << "[filter \"x\"]\n\tclean = " << program("live-clean", "cat")
                           << "\n\tsmudge = " << program("live-smudge", "cat") << "\n";
    const Value byId = input();
    const Value byTask{{"task", task["id"]}};

    // Rounds of the three requests, two rounds in flight at a time; each
    // reply is handed to `check`.
    int sent = 0;
    const auto ask = [&](int rounds, const std::function<void(const Value &)> &check) {
        for (int round = 0; round < rounds; round += 2) {
            const int batch = std::min(2, rounds - round);
            for (int k = 0; k < batch; ++k)
                for (const auto &[name, in] : {std::pair{"native_task_changes", byTask},
                                               {"native_task_commit_preview", byId},
                                               {"native_task_recovery_preview", byId}})
                    service->send("live-" + std::to_string(++sent), name, in);
            for (int k = 0; k < 3 * batch; ++k) {
                const Value reply = service->reply();
                ASSERT_FALSE(reply.is_null());
                check(reply);
            }
        }
    };

    QProcess writer;
    writer.start("/bin/sh", {"-c", "while :; do cat \"$1\" > \"$3\"; cat \"$2\" > \"$3\"; done", "sh",
                             QString::fromStdString(plain.string()), QString::fromStdString(hostile.string()),
                             QString::fromStdString(projectConfig.string())});
    ASSERT_TRUE(writer.waitForStarted());
    ask(12, [](const Value &) {});
    writer.kill();
    writer.waitForFinished();

    fs::remove(projectConfig);
    ASSERT_EQ(::mkfifo(projectConfig.c_str(), 0600), 0);
    QProcess server;
    server.start("/bin/sh", {"-c",
                             "trap '' PIPE; a=$(cat \"$1\"); b=$(cat \"$2\"); while :; do "
                             "printf '%s\\n' \"$a\" > \"$3\"; printf '%s\\n' \"$b\" > \"$3\"; done",
                             "sh", QString::fromStdString(plain.string()), QString::fromStdString(hostile.string()),
                             QString::fromStdString(projectConfig.string())});
    ASSERT_TRUE(server.waitForStarted());
    ask(55, [](const Value &reply) {
        EXPECT_NE(reply.dump().find("is a named pipe"), std::string::npos) << reply.dump().substr(0, 300);
    });
    server.kill();
    server.waitForFinished();

    // The settings naming the filter now stay, and the checkout's HEAD is
    // one git cannot read, then its branch again, over and over: a git that
    // takes the folder for no repository lists none of its settings, and
    // the next, taking it for one again, would read them unchecked.
    const fs::path branchHead = traps / "branch-head", brokenHead = traps / "broken-head";
    fs::copy_file(head, branchHead);
    std::ofstream(brokenHead) << "not a reference\n";
    fs::remove(projectConfig);
    fs::copy_file(hostile, projectConfig);
    QProcess flipper;
    flipper.start("/bin/sh", {"-c",
                              "while :; do cp \"$1\" \"$3.new\"; mv -f \"$3.new\" \"$3\"; "
                              "cp \"$2\" \"$3.new\"; mv -f \"$3.new\" \"$3\"; done",
                              "sh", QString::fromStdString(branchHead.string()),
                              QString::fromStdString(brokenHead.string()), QString::fromStdString(head.string())});
    ASSERT_TRUE(flipper.waitForStarted());
    ask(20, [](const Value &) {});
    flipper.kill();
    flipper.waitForFinished();
    fs::remove(head.string() + ".new");
    fs::copy_file(branchHead, head, fs::copy_options::overwrite_existing);
    EXPECT_GE(sent, 200);

    EXPECT_EQ(marksLeft(), std::set<std::string>{});
    fs::remove(projectConfig);
    std::ofstream(projectConfig) << config;
    const Value preview = service->call("native_task_commit_preview", byId);
    EXPECT_FALSE(preview.contains("error")) << preview.dump();
}

// Git's own variables in the service's environment never reach the git it
// runs: a recovery's reset sent to another repository by GIT_DIR and
// GIT_WORK_TREE would lose that repository's work, and settings handed in
// through GIT_CONFIG_PARAMETERS would name a filter.
TEST_F(HostileRepositoryTest, GitsVariablesInTheServicesEnvironmentLeaveAnotherRepositoryAlone)
{
    const fs::path decoy = root / "decoy";
    gitIn(root, {"init", "-q", QString::fromStdString(decoy.string())});
    std::ofstream(decoy / "kept.txt") << "committed\n";
    commitAll(decoy, "decoy");
    std::ofstream(decoy / "kept.txt") << "work in progress\n";
    std::ofstream(decoy / "staged.txt") << "staged\n";
    gitIn(decoy, {"add", "staged.txt"});
    std::ofstream(decoy / "untracked.txt") << "untracked\n";
    const auto decoyState = [&] {
        return gitIn(decoy, {"for-each-ref"}) + contents(decoy / ".git" / "index") + contents(decoy / "kept.txt")
               + contents(decoy / "staged.txt") + contents(decoy / "untracked.txt");
    };
    const std::string before = decoyState();
    const QString decoyGit = QString::fromStdString((decoy / ".git").string());
    service.reset();
    start({{"GIT_DIR", decoyGit},
           {"GIT_WORK_TREE", QString::fromStdString(decoy.string())},
           {"GIT_INDEX_FILE", decoyGit + "/index"},
           {"GIT_CONFIG_PARAMETERS", QString::fromStdString("'filter.x.clean'='" + program("inherited-filter", "cat")
                                                            + "' 'core.worktree'='" + decoy.string() + "'")}});

    const fs::path checkout = isolatedTask("Inherited");
    std::ofstream(checkout / "row.txt") << "inherited\n";
    gitIn(checkout, {"add", "row.txt"});
    std::ofstream(checkout / "added.txt") << "added since the checkpoint\n";
    std::ofstream(checkout / ".gitattributes") << "* filter=x\n";

    const auto answers = driveAll(1000);
    const auto answer = [&](const std::string &name) {
        const auto it = std::find_if(answers.begin(), answers.end(), [&](const auto &a) { return a.first == name; });
        return it == answers.end() ? Value() : it->second;
    };
    for (const char *name : {"native_task_changes", "native_task_commit_confirm", "native_task_recovery_confirm"})
        EXPECT_FALSE(answer(name).contains("error")) << name << ": " << answer(name).dump();
    // The commit and the recovery happened where they were meant to: the
    // safety copy keeps the commit, and the checkout is back at its start.
    const Value safety = answer("native_task_recovery_confirm")["data"]["safetyCopy"];
    ASSERT_TRUE(safety.is_string());
    EXPECT_EQ(gitIn(work, {"rev-parse", QString::fromStdString(safety.get<std::string>() + "^")}),
              answer("native_task_commit_confirm")["data"]["commit"]);
    EXPECT_EQ(gitIn(checkout, {"rev-parse", "HEAD"}), startCommit);
    EXPECT_FALSE(fs::exists(checkout / "added.txt"));
    EXPECT_EQ(decoyState(), before);
    EXPECT_EQ(marksLeft(), std::set<std::string>{});
}
