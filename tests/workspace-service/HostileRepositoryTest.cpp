// Repositories an agent prepared, against every git action the service takes
// for the user: the Changes tab, the logs, and each preview and confirmation
// (commit, push, pull request, recovery). Whatever the repository names, no
// program of its choosing runs, no credential of the user's reaches a proxy
// of its choosing, the user's credential store stays as it was, and where the
// service refuses, its sentence names the setting.
#include "tests/support/LoopbackProxy.h"
#include "tests/workspace-service/TaskGitFixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

using namespace quillmere::workspace::test;
namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Which actions a row's setting makes the service refuse.
enum class Refused { nothing, remoteActions, everyAction };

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

    std::string branch() const { return "quillmere/task-" + task["id"].get<std::string>(); }

    // A repository inside the checkout with a committed file, kept as a
    // gitlink by the checkout; the nested repository's filter, diff program
    // and textconv leave marks.
    fs::path nested(const fs::path &checkout)
    {
        const fs::path sub = checkout / "sub";
        gitIn(checkout, {"init", "-q", "sub"});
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
            confirm["message"] = "Hostile row";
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
    // What the refusals say: the setting, or what names the addresses.
    std::vector<std::string> named;
};

bool isRemoteAction(const std::string &name)
{
    return name.find("_push_") != std::string::npos || name.find("_pull_") != std::string::npos;
}

} // namespace

TEST_F(HostileRepositoryTest, NothingTheRepositoryNamesRunsOrReceivesTheUsersCredential)
{
    const std::string proxyAddress = proxy.address();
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
        {"http.sslCAInfo", [&](const fs::path &c) { set(c, "http.sslCAInfo", (traps / "ca.pem").string()); },
         Refused::everyAction, {"http.sslcainfo"}},
        {"http.extraHeader", [&](const fs::path &c) { set(c, "http.extraHeader", "X-A: b"); },
         Refused::everyAction, {"http.extraheader"}},
        {"http.cookieFile", [&](const fs::path &c) { set(c, "http.cookieFile", (traps / "jar").string()); },
         Refused::everyAction, {"http.cookiefile"}},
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
                       QString::fromStdString("gpg.program=" + (traps / "signer").string()), "-c",
                       "user.signingKey=x", "commit", "-q", "-S", "-m", "signed"});
             set(c, "log.showSignature", "true");
             set(c, "gpg.program", program("gpg"));
         },
         Refused::nothing,
         {}},
        {"remote.<name>.vcs", [&](const fs::path &c) {
             fs::create_directories(c / "git-remote-..");
             writeScript(c / "git-remote-.." / "helper", "touch '" + (marks / "vcs").string() + "'; exit 1");
             set(c, "remote.origin.vcs", "../helper");
         },
         Refused::everyAction, {"remote.origin.vcs"}},
        {"remote.<name>.receivepack",
         [&](const fs::path &c) { set(c, "remote.origin.receivepack", program("receive-pack")); },
         Refused::everyAction, {"remote.origin.receivepack"}},
        {"remote.<name>.uploadpack",
         [&](const fs::path &c) { set(c, "remote.origin.uploadpack", program("upload-pack")); },
         Refused::everyAction, {"remote.origin.uploadpack"}},
        {"url.<base>.insteadOf",
         [&](const fs::path &c) { set(c, "url." + (root / "elsewhere.git").string() + ".insteadOf", "https://github.com/"); },
         Refused::everyAction, {"elsewhere.git.insteadof"}},
        {"core.alternateRefsCommand",
         [&](const fs::path &c) { set(c, "core.alternateRefsCommand", program("alternate-refs")); },
         Refused::everyAction, {"core.alternaterefscommand"}},
        {"core.worktree", [&](const fs::path &c) { set(c, "core.worktree", traps.string()); },
         Refused::everyAction, {"core.worktree"}},
        {"include.path", [&](const fs::path &c) {
             std::ofstream(traps / "included") << "[core]\n\tgitProxy = " << program("included-proxy") << "\n";
             set(c, "include.path", (traps / "included").string());
         },
         Refused::everyAction, {"include.path"}},
        {"includeIf.<condition>.path",
         [&](const fs::path &c) { set(c, "includeIf.gitdir:/.path", (traps / "included").string()); },
         Refused::everyAction, {"includeif.gitdir:/.path"}},
        {"gpg.ssh.allowedSignersFile",
         [&](const fs::path &c) { set(c, "gpg.ssh.allowedSignersFile", (traps / "signers").string()); },
         Refused::everyAction, {"gpg.ssh.allowedsignersfile"}},
        {"protocol.allow", [&](const fs::path &c) { set(c, "protocol.allow", "always"); },
         Refused::everyAction, {"protocol.allow"}},
        {"mergetool.<tool>.cmd",
         [&](const fs::path &c) { set(c, "mergetool.x.cmd", program("merge-tool")); },
         Refused::everyAction, {"mergetool.x.cmd"}},
        {"merge.<driver>.driver",
         [&](const fs::path &c) { set(c, "merge.x.driver", program("merge-driver")); },
         Refused::everyAction, {"merge.x.driver"}},
        // Settings the service pins: the repository's value never counts.
        {"the repository's credential helper and askpass, at a host that asks",
         [&](const fs::path &c) {
             set(c, "remote.origin.pushurl", proxyAddress + "/owner/repo.git");
             set(c, "credential.helper", program("credential-helper"));
             set(c, "credential." + proxyAddress + ".helper", program("url-credential-helper"));
             set(c, "core.askPass", program("askpass"));
         },
         Refused::nothing,
         {}},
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
             for (const auto &[key, name] : {std::pair{"core.pager", "pager"}, {"pager.log", "log-pager"},
                                             {"pager.diff", "diff-pager"}, {"core.editor", "editor"},
                                             {"sequence.editor", "sequence-editor"}, {"diff.external", "external"},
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
             gitIn(c, {"-c", "user.name=Q", "-c", "user.email=q@example.invalid", "tag", "-a", "-m", "s",
                       "v-secret"});
             set(c, "push.followTags", "true");
         },
         Refused::nothing,
         {}},
        // A partial clone's promisor remote, asked for a blob the Changes
        // diff needs. Last: the project's first commit loses that blob.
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
         Refused::nothing,
         {}},
    };

    const std::string config = contents(work / ".git" / "config");
    fs::path checkout;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        // A setting refused everywhere leaves the workspace as it was, so
        // those rows share one; the others change it.
        if (checkout.empty() || row.refused != Refused::everyAction || rows[i - 1].refused != Refused::everyAction) {
            checkout = isolatedTask("Row " + std::to_string(i));
            std::ofstream(checkout / "row.txt") << row.name << "\n";
            gitIn(checkout, {"add", "row.txt"});
        }
        row.plant(checkout);

        const auto answers = driveAll(int(i));
        for (const auto &[name, reply] : answers) {
            const bool refused = row.refused == Refused::everyAction
                                 ? name != "native_task_logs"
                                 : row.refused == Refused::remoteActions && isRemoteAction(name);
            if (!refused)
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
        for (const auto &head : proxy.heads())
            EXPECT_EQ(QString::fromStdString(head).indexOf("authorization:", 0, Qt::CaseInsensitive), -1) << head;
        EXPECT_EQ(contents(home / ".git-credentials"), store);
        // Nothing reaches an address that only a promisor remote names, and
        // the remote gets no tag.
        for (const auto &head : proxy.heads())
            EXPECT_EQ(head.find("/lazy.git"), std::string::npos) << head;
        EXPECT_EQ(gitIn(bare, {"for-each-ref", "refs/tags"}), "");

        std::ofstream(work / ".git" / "config", std::ios::trunc) << config;
        fs::remove_all(marks);
        fs::create_directories(marks);
    }
}
