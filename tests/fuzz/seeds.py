#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus, tests/fuzz/corpus/<target>/, and
their dictionaries, tests/fuzz/dict/<target>.dict.

    tests/fuzz/seeds.py [<quillmere-service executable>]

Seeds come from the tests' fixtures (the JSON written out in the test files),
from request and message sequences that exercise every operation, and, when
the service executable is given, from the replies of the real service to those
requests (the records the app decodes). Secure frames are sealed under the
fuzz fixture's traffic key, so that the frame target reaches the payload.
Files are named by the SHA-1 of their content, as libFuzzer names them, so
running this again adds only what is new. The dictionaries hold the keys and
enumeration texts the readers look for, taken from their sources, and the
tokens of HTTP and unified diffs.
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CORPUS = HERE / "corpus"

# The ids the fuzz fixture (CompanionFixture.h) uses.
WORKSPACE = "6F9619FF-8B86-D011-B42D-00C04FC964FF"
DEVICE = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"
ACCOUNT = "_5f1a2b3c4d"
NOW = 787000000.0
TRAFFIC_KEY = bytes([0x3C]) * 32
FRAME_LABEL = b"Quillmere companion frame v2\0"


def write(target, content, name=None):
    """One seed; `name` keeps a seed whose content changes from run to run
    (ids and times the service makes) in one file."""
    data = content.encode() if isinstance(content, str) else content
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (name or hashlib.sha1(data).hexdigest())).write_bytes(data)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


# --- JSON written out in the tests -------------------------------------------------------------

RAW = re.compile(r'R"([^(\s]*)\((.*?)\)\1"', re.S)


def raw_literals(path):
    """Raw string literals, adjacent ones joined as the compiler joins them."""
    text = path.read_text()
    out, current, last_end = [], None, None
    for m in RAW.finditer(text):
        if current is not None and text[last_end:m.start()].strip() == "":
            current += m.group(2)
        else:
            if current is not None:
                out.append(current)
            current = m.group(2)
        last_end = m.end()
    if current is not None:
        out.append(current)
    return out


FIXTURES = {
    "reply_records": ["tests/service/records", "tests/service/ServiceTest.cpp"],
    "workspace_snapshot": ["tests/service/records/WorkspaceTest.cpp"],
    "phone_records": ["tests/pairwell/companion/phone"],
    "companion_records": ["tests/pairwell/companion/core", "tests/pairwell/taskviews"],
    "companion_frame": ["tests/pairwell/companion/core/SecureFrameTest.cpp"],
    "enrollment_records": ["tests/pairwell/companion/enrollment"],
    "run_actions": ["tests/pairwell/companion/runactions"],
    "agent_rpc": ["tests/workspace-service/ConnectionTest.cpp"],
}


def from_fixtures():
    for target, places in FIXTURES.items():
        for place in places:
            path = ROOT / place
            for file in sorted(path.glob("*.cpp") if path.is_dir() else [path]):
                for literal in raw_literals(file):
                    if literal.lstrip().startswith(("{", "[")):
                        write(target, literal)
                        # A reply envelope carries the record the app decodes.
                        try:
                            value = json.loads(literal)
                        except ValueError:
                            continue
                        if isinstance(value, dict) and "data" in value:
                            write(target, compact(value["data"]))


# --- The workspace service's requests -----------------------------------------------------------

# Each sequence is one seed: request lines as stdin carries them. "@task.id@"
# and the like stand for the latest id the replies carried (see
# RequestLineFuzz.cpp).
def task(board="@board.id@", title="Fix the login", status="To do"):
    return {"boardId": board, "title": title, "notes": "", "status": status, "priority": "None",
            "issueType": "Issue"}


REQUESTS = [
    [("snapshot", {})],
    [("create_board", {"name": "Web"}), ("rename_board", {"id": "@board.id@", "expectedRevision": 1,
                                                          "name": "Website"}),
     ("set_board_icon", {"id": "@board.id@", "expectedRevision": 2, "icon": "zap"}),
     ("get_project_folder", {"id": "@board.id@"}),
     ("set_project_folder", {"id": "@board.id@", "expectedRevision": 3, "workingFolder": "/work/web"}),
     ("delete_board", {"id": "@board.id@", "expectedRevision": 4})],
    [("create_board", {"name": "Kitchen"}), ("create_task", task(title="Buy oat milk")),
     ("get_task", {"id": "@task.id@"}),
     ("update_task", {"id": "@task.id@", "expectedRevision": 1, "title": "Buy oat milk", "notes": "two",
                      "priority": "High", "dueDate": "2026-12-24", "issueType": "Bug"}),
     ("move_task", {"id": "@task.id@", "expectedRevision": 2, "status": "In progress"}),
     ("move_task", {"id": "@task.id@", "expectedRevision": 3, "status": "Done", "boardId": "@board.id@",
                    "beforeId": "@task.id@"}),
     ("set_task_plan", {"id": "@task.id@", "expectedMarkdown": "", "markdown": "# Plan\n- one"}),
     ("get_task_history", {"id": "@task.id@", "limit": 3}),
     ("restore_task_revision", {"id": "@task.id@", "historyID": "@data.historyID@", "expectedRevision": 3}),
     ("list_task_activity", {"taskId": "@task.id@", "limit": 2}),
     ("snapshot", {})],
    [("create_board", {"name": "Home"}), ("create_task", task(title="Paint")),
     ("add_user_comment", {"taskId": "@task.id@", "text": "two coats", "images": [
         {"name": "a.png", "mimeType": "image/png", "data": "iVBORw0KGgo="}], "notifyAgent": False}),
     ("list_task_comments", {"taskId": "@task.id@"}),
     ("check_task_comments", {"taskId": "@task.id@"}),
     ("read_comment_image", {"imageId": "@images.id@"}),
     ("retry_task_comment", {"id": "@comments.id@"}),
     ("withdraw_revision_request", {"taskId": "@task.id@", "id": "@comments.id@", "requestKey": "W1"}),
     ("attach_task_file", {"taskId": "@task.id@", "name": "notes.txt", "contentType": "text/plain",
                           "base64": "YWJj"}),
     ("list_task_files", {"taskId": "@task.id@"}),
     ("read_task_file", {"taskId": "@task.id@", "fileId": "@attachment.id@"})],
    [("create_board", {"name": "Ops"}), ("create_task", task(title="Rotate keys")),
     ("trash_task", {"id": "@task.id@", "expectedRevision": 1}),
     ("preview_destructive_action", {"action": "purge_tasks", "taskIds": ["@task.id@"]}),
     ("native_cancel_restore", {}),
     ("restore_task", {"id": "@task.id@", "expectedRevision": 2}),
     ("force_complete_task", {"id": "@task.id@"}),
     ("companion_organize_task", {"id": "@task.id@", "destination": "archive"}),
     ("manage_archived_tasks", {"expectedRevision": 1, "permanently": False, "taskIds": ["@task.id@"]}),
     ("preview_destructive_action", {"action": "purge_tasks", "taskIds": ["@task.id@"]}),
     ("confirm_destructive_action", {"token": "@data.token@", "requestKey": "K"})],
    [("create_board", {"name": "Q"}), ("create_task", task(title="a")), ("create_task", task(title="b")),
     ("reorder_tasks", {"boardId": "@board.id@", "status": "To do", "expectedRevision": 1,
                        "taskIds": ["@task.id@"]}),
     ("reorder_all_tasks", {"status": "To do", "expectedRevision": 1, "taskIds": ["@task.id@"]}),
     ("capture_task", {"boardId": "", "newProjectName": "Inbox", "title": "Call back", "notes": "",
                       "status": "To do", "priority": "None", "issueType": "Issue"}),
     ("native_workspace_find", {"query": "call"})],
    [("preview_destructive_action", {"action": "empty_trash"}),
     ("confirm_destructive_action", {"token": "@data.token@", "requestKey": "E1"}),
     ("native_cancel_restore", {})],
    [("create_backup", {"destination": "/backups", "format": "json"}),
     ("preview_destructive_action", {"action": "restore_backup", "path": "/backups/missing.json"})],
    [("native_daily_status", {}), ("native_daily_configure", {"folder": "/daily"}), ("native_daily_run", {})],
    [("set_preferences", {"expectedRevision": 1, "theme": "warm-paper", "selectedBoard": ""}),
     ("native_window_state", {"visible": False}), ("native_update_work_pending", {}),
     ("native_preview_electron", {})],
    [("get_agent_settings", {}),
     ("set_agent_settings", {"defaultAgent": "codex", "workingFolder": "/tmp", "permissionMode": "manual"}),
     ("agent_runtime_status", {}), ("agent_setup_fields", {}),
     ("native_agent_options", {"boardId": "@board.id@"}), ("native_agent_efforts", {"agent": "codex"})],
    [("connection_status", {}), ("set_connection", {"enabled": True}), ("reset_connection_key", {}),
     ("native_test_connection", {}), ("client_configuration", {"transport": "http"}),
     ("copy_terminal_setup", {"client": "claude-code"})],
    [("create_board", {"name": "P"}), ("native_prepare_project", {"path": "/"}),
     ("native_write_project", {"id": "@data.id@"}),
     ("native_save_extension", {"path": "/quillmere.dxt"}),
     ("productivity_skill_status", {"agent": "claude-code"}),
     ("install_productivity_skills", {"agent": "codex", "id": "quillmere-mcp"})],
    [("create_board", {"name": "D"}), ("create_task", task(title="Draft")),
     ("native_task_draft", {"task": "@task.id@"}),
     ("native_task_save_draft", {"task": "@task.id@", "text": "Hello"}),
     ("move_task", {"id": "@task.id@", "expectedRevision": 1, "status": "Sent to agent",
                    "agent": "claude-code", "model": "opus", "effort": "high", "dispatchComment": "go"}),
     ("get_task_agent_run", {"id": "@task.id@"})],
]


def request_lines(sequence):
    lines = []
    for n, (name, data) in enumerate(sequence, 1):
        request = {"id": f"R{n}", "name": name, "input": data}
        lines.append(compact(request))
    return "\n".join(lines) + "\n"


ODD_LINES = [
    '{"id":"x","name":"snapshot"}',
    '{"id":"x","name":"no_such_operation","input":{}}',
    '{"id":7,"name":"snapshot","input":{}}',
    '{"name":"snapshot","input":{}}',
    '{"id":"x","name":"update_task","input":{"id":"t","expectedRevision":18446744073709551615}}',
    '{"id":"x","name":"create_board","input":{"name":"\\ud800"}}',
    '{"id":"x","name":"create_board","input":{"name":"a\\u0000b","requestKey":"mac:K1"}}',
    '[1,2,3]',
    'not json',
]


def recall(latest, line):
    for key, value in latest.items():
        line = line.replace(key, value)
    return line


def learn(latest, data):
    pending = [(data, "data")]
    while pending:
        value, name = pending.pop()
        if isinstance(value, list):
            pending.extend((v, name) for v in value)
        elif isinstance(value, dict):
            for key, v in value.items():
                if isinstance(v, str) and key in ("id", "token", "historyID"):
                    latest[f"@{name}.{key}@"] = v
                elif isinstance(v, (dict, list)):
                    pending.append((v, key))


UUID = re.compile(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


def steady(reply, folder, ids):
    """The reply with the ids, times, folders, port and key of this one run
    replaced by fixed ones, so that a seed does not change each time it is
    written."""
    text = json.dumps(reply, ensure_ascii=False).replace(folder, "/home/user")
    text = UUID.sub(lambda m: ids.setdefault(m.group(0), f"00000000-0000-4000-8000-{len(ids) + 1:012d}"), text)
    text = TIME.sub("2026-12-14T09:30:00.000Z", text)
    text = re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:45678", text)
    text = re.sub(r"\b[0-9a-f]{64}\b", "5" * 64, text)
    return json.loads(text)


def replies_of(service, sequence):
    """The real service's replies to one sequence, on a fresh profile."""
    entry = Path(service).resolve().parents[3] / "share/quillmere/service/service.json"
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, HOME=folder, PATH="", ASAN_OPTIONS="detect_leaks=0")
        child = subprocess.Popen([service, str(entry), f"{folder}/profile", "/bin/true", "1.0", "hidden"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 env=env, text=True)
        assert json.loads(child.stdout.readline()) == {"event": "ready"}
        latest, out, ids = {}, [], {}
        for n, (name, data) in enumerate(sequence, 1):
            request = recall(latest, compact({"id": f"R{n}", "name": name, "input": data}))
            request = request.replace('"/', f'"{folder}/')
            child.stdin.write(request + "\n")
            child.stdin.flush()
            while True:
                reply = json.loads(child.stdout.readline())
                if "id" in reply:
                    break
            if "data" in reply:
                learn(latest, reply["data"])
            out.append((name, steady(reply, folder, ids)))
        child.stdin.close()
        child.wait()
        return out


def service_seeds(service):
    for target in ("request_line",):
        for sequence in REQUESTS:
            write(target, request_lines(sequence))
        for line in ODD_LINES:
            write(target, line + "\n")
    if not service:
        return
    snapshots = []
    for s, sequence in enumerate(REQUESTS):
        for n, (name, reply) in enumerate(replies_of(service, sequence)):
            write("reply_records", compact(reply.get("data", reply.get("error"))), f"service-{s:02}-{n:02}-{name}")
            if name == "snapshot" and "data" in reply:
                snapshots.append(reply["data"])
                write("workspace_snapshot", compact(reply["data"]), f"service-{s:02}-{n:02}")
    # The service runs no agent here: a snapshot with runs, assignments and
    # attention takes the runs the record tests write out.
    runs = [json.loads(r) for r in raw_literals(ROOT / "tests/service/records/AgentRunTest.cpp")
            if r.lstrip().startswith('{\n') or r.startswith('{"id":"r1"')]
    fuller = max(snapshots, key=lambda v: len(v["tasks"]))
    task_id = fuller["tasks"][0]["id"]
    for run in runs:
        run["taskId"] = task_id
    fuller.update(agentRuns=runs, agentAssignments={task_id: runs[0]["id"]},
                  agentAttention={task_id: {"pinned": True, "snoozeUntil": "2026-12-24T00:00:00.000Z",
                                            "snoozedRunId": runs[0]["id"]}})
    write("workspace_snapshot", compact(fuller), "service-with-runs")


# --- The agent connection ---------------------------------------------------------------------

RPC = [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "x", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": "a", "method": "ping"},
    {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
    {"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "list_projects", "arguments": {}}},
    {"jsonrpc": "2.0", "id": 4, "method": "tools/call",
     "params": {"name": "create_task", "arguments": {"project": "Web", "title": "Fix the login",
                                                      "description": "It fails", "priority": "High"}}},
    {"jsonrpc": "2.0", "id": 5, "method": "tools/call",
     "params": {"name": "list_tasks", "arguments": {"project": "Web", "status": "To do"}}},
    {"jsonrpc": "2.0", "id": 6, "method": "tools/call", "params": {"name": "get_task", "arguments": {"id": "WEB-1"}}},
    {"jsonrpc": "2.0", "id": 7, "method": "tools/call",
     "params": {"name": "update_task", "arguments": {"id": "WEB-1", "title": "Fixed", "status": "Done"}}},
    {"jsonrpc": "2.0", "id": 8, "method": "tools/call",
     "params": {"name": "add_comment", "arguments": {"id": "WEB-1", "text": "Done here."}}},
    {"jsonrpc": "2.0", "id": 9, "method": "tools/call", "params": {"name": "no_such_tool"}},
    {"jsonrpc": "2.0", "id": 10, "result": {}},
]


def http(body, extra="", method="POST", target="/mcp", version="HTTP/1.1", close=False):
    head = (f"{method} {target} {version}\r\nHost: 127.0.0.1:@PORT@\r\nAuthorization: Bearer fuzz-key\r\n"
            f"Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n{extra}"
            f"Content-Length: {len(body.encode())}\r\n")
    if close:
        head += "Connection: close\r\n"
    return head + "\r\n" + body


def agent_seeds():
    for message in RPC:
        write("agent_rpc", compact(message))
    bodies = [compact(m) for m in RPC]
    for body in bodies:
        write("agent_http", http(body))
    write("agent_http", http(bodies[0]) + http(bodies[2]) + http(bodies[4], close=True))
    write("agent_http", http(bodies[2], extra="Origin: http://example.com\r\n"))
    write("agent_http", http(bodies[2], method="GET"))
    write("agent_http", http(bodies[2], target="/other?x=1"))
    write("agent_http", http(bodies[2], version="HTTP/1.0"))
    write("agent_http", http(bodies[2]).replace("fuzz-key", "wrong-key"))
    write("agent_http", http(bodies[2]).replace("Content-Length", "Transfer-Encoding: chunked\r\nX"))
    write("agent_http", "POST /mcp HTTP/1.1\r\nHost: localhost:@PORT@\r\nAuthorization: Bearer fuzz-key\r\n"
                        "Content-Length: 100\r\n\r\n{\"jsonrpc\":")


# --- Diffs, frames and pairing codes ----------------------------------------------------------

DIFFS = [
    "diff --git a/src/a.txt b/src/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/src/a.txt\n@@ -0,0 +1 @@\n+hi\n",
    "preamble\ndiff --git a/old.txt b/old.txt\n--- a/old.txt\n+++ /dev/null\n"
    "diff --git a/p b/q\nsimilarity index 90%\nrename from p\nrename to q\n"
    "diff --git a/img.png b/img.png\nBinary files differ\n",
    "diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n--- gone\n+++ new\n\\ No newline\n",
    "@@ x\r\n+a\r\n-b\r\n c\r\n",
    "diff --git a/x b/x\n+++ b/x\nfirst\ndiff --git a/x b/x\n+++ b/x\nsecond",
    # Names as git 2.39 writes them: a TAB after a name with a blank, C quotes
    # with octal escapes (core.quotePath), a rename, a header alone.
    "diff --git a/Meeting notes.md b/Meeting notes.md\nindex 5626abf..814f4a4 100644\n--- a/Meeting notes.md\t\n"
    "+++ b/Meeting notes.md\t\n@@ -1 +1,2 @@\n one\n+two\n"
    "diff --git \"a/say \\\"hi\\\".txt\" \"b/say \\\"bye\\\".txt\"\nsimilarity index 100%\n"
    "rename from \"say \\\"hi\\\".txt\"\nrename to \"say \\\"bye\\\".txt\"\n"
    "diff --git \"a/tab\\there\\n\\a\\\\.txt\" \"b/tab\\there\\n\\a\\\\.txt\"\n--- \"a/tab\\there\\n\\a\\\\.txt\"\n"
    "+++ \"b/tab\\there\\n\\a\\\\.txt\"\n@@ -1 +1,2 @@\n one\n+two\n",
    "diff --git \"a/caf\\303\\251 x.md\" \"b/caf\\303\\251 x.md\"\nnew file mode 100644\n--- /dev/null\n"
    "+++ \"b/caf\\303\\251 x.md\"\t\n@@ -0,0 +1 @@\n+hi\n"
    "diff --git \"a/x\\377.txt\" \"b/x\\377.txt\"\ndeleted file mode 100644\n--- \"a/x\\377.txt\"\n+++ /dev/null\n"
    "diff --git \"a/bin \\\"q\\\".dat\" \"b/bin \\\"q\\\".dat\"\nnew file mode 100644\n"
    "Binary files /dev/null and \"b/bin \\\"q\\\".dat\" differ\n"
    "diff --git a/x b/y.txt b/x b/y.txt\nold mode 100644\nnew mode 100755\n"
    "diff --git a/plain \"b/q\\\"x\"\nold mode 100644\nnew mode 100755\n",
]


def frame(payload, purpose="command", generation=1, frame_id="C0FFEE00-1234-4ABC-8DEF-0123456789AB"):
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    aad = (FRAME_LABEL + frame_id.encode() + b"\0" + WORKSPACE.encode() + b"\0" + DEVICE.encode() + b"\0"
           + str(generation).encode() + b"\0" + purpose.encode())
    nonce = bytes(range(12))
    sealed = nonce + AESGCM(TRAFFIC_KEY).encrypt(nonce, payload.encode(), aad)
    return compact({"deviceID": DEVICE, "generation": generation, "id": frame_id, "purpose": purpose,
                    "sealed": base64.b64encode(sealed).decode(), "version": 2, "workspaceID": WORKSPACE})


def run_action_seeds():
    """Each run-action record in full, as the service, the relay or the other
    end writes it; the target signs and seals what it decodes."""
    digest = base64.b64encode(bytes([0xFF]) * 32).decode()
    record = {"id": "C0FFEE00-1234-4ABC-8DEF-0123456789AB", "workspaceID": WORKSPACE, "deviceID": DEVICE,
              "kind": "command", "createdAt": NOW, "expiresAt": NOW + 300, "body": "e30="}
    seat = {"agent": "codex", "name": "Codex", "model": "gpt-5", "modelTitle": "GPT-5", "effort": "high",
            "installed": True, "choices": [{"id": "m", "title": "M"}], "state": "done", "attempts": 1,
            "usage": {"inputTokens": 10, "outputTokens": 2, "estimatedCostUSD": 0.30000000000000004}}
    run = {"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "state": "done", "question": "a/b?", "seats": [seat],
           "synthesis": "codex", "synthesisUsage": {"estimatedCostUSD": -0.0},
           "recommendation": "**Recommendation:**\n```\n---\n```\n- - -\nShip it.", "fingerprint": "f"}
    reply = {"taskID": "task-1", "runID": "latest", "action": "status", "seats": [seat],
             "files": [{"id": "F", "name": "a.png"}], "run": run, "advice": "a/b",
             "review": {"question": "q", "context": [{"name": "Plan", "text": "t"}], "seats": [seat, seat, seat],
                        "synthesis": "codex", "fingerprint": "f"}}
    question = {"taskID": "task-1", "runID": "run-1", "taskRevision": 4, "requestID": "request-1",
                "requestDigest": digest, "questions": [
                    {"id": "cafe\u0301", "text": "Merge a/b?", "multiple": True,
                     "choices": [{"id": "main", "title": "main", "detail": ""}, {"id": "dev", "title": "dev",
                                                                                 "detail": "a/b"}]}]}
    permission = dict(question, questions=[], permission={"title": "Run npm test?", "details": "in /work"})
    receipt = {"commandID": record["id"], "fingerprint": digest, "outcome": "accepted", "revision": 3}
    for value in [reply, question, permission, receipt, dict(receipt, outcome="staleTask", revision=None),
                  {"payload": {"requestID": record["id"], "fingerprint": digest, "expiresAt": NOW + 600.125,
                               "reply": reply}, "signature": base64.b64encode(bytes(64)).decode()},
                  {"payload": {"id": record["id"], "expiresAt": NOW + 600.25, "question": question},
                   "signature": base64.b64encode(bytes(64)).decode()},
                  {"receipt": receipt, "signature": base64.b64encode(bytes(64)).decode()},
                  {"taskID": "t", "text": "hi", "generation": 1, "record": record, "fingerprint": digest},
                  {"taskID": "t", "runID": "r", "taskRevision": 2, "requestDigest": digest, "generation": 1,
                   "permission": False, "record": record, "fingerprint": digest},
                  {"version": 2, "id": record["id"], "workspaceID": WORKSPACE, "deviceID": DEVICE, "generation": 1,
                   "taskID": "t", "runID": "r", "expectedTaskRevision": 1, "expiresAt": NOW + 300,
                   "operation": {"stop": {}}}]:
        write("run_actions", compact(value))
    write("run_actions", run["recommendation"])


# Desktop entries as editors and terminals install them, with a value at the
# reader's cap of 1,024 characters and one past it.
FRONT_MATTER = [
    "---\nname: review\ndescription: Reviews the diff # note\n---\nBody\n",
    "\ufeff---\r\nname: \"a\\u00e9\\U0001F600\"\r\ndescription: 'it''s'\r\n---\r\n",
    "---\ndescription: >-\n  one\n  two\nname: |\n  x\n---\n",
    "---\ndescription: \"open\nmore\n...\n",
    "description = \"Commits \\\"all\\\"\"\nprompt = \"\"\"\nLine\n\"\"\"\n[table]\ndescription = 'x'\n",
    "description = '''\nTwo\nlines'''\n",
]

CODEX_CONFIGS = [
    'model = "gpt-6.1-sol"\nmodel_provider = "corp"\nmodel_reasoning_effort = "high"\n\n'
    '[model_providers.corp]\nname = "Corp"\nbase_url = "https://gateway.example/v1"\nenv_key = "CORP_KEY"\n'
    'wire_api = "responses"\nhttp_headers = { "X-Team" = "core" }\nauth = { command = "corp-token", args = ["-q"] }\n'
    'model_catalog_url = "https://gateway.example/models"\n\n[mcp_servers.files]\ncommand = "npx"\n'
    'args = ["files-server"]\nenv = { TOKEN = "x" }\n\n[features]\nshell_tool = true\n',
    'notify = ["/bin/sh", "-c", "touch /tmp/n"]\nprofile = "work"\n[profiles.work]\nmodel = "o"\n'
    '[projects."/home/u/a.b"]\ntrust_level = "trusted"\n[[hooks.SessionStart]]\ncommand = "x"\n',
    'model_providers.local.base_url = "http://127.0.0.1:11434/v1"\nmodel_provider = "local"\n'
    'tools.web_search = true\nmcp_servers.x = { url = "http://h/mcp", bearer_token_env_var = "T" }\n',
    'title = """multi\nline""""\nlit = \'\'\'a\'\'\'\'\'\nx = [1.5, 2e3, inf, nan, 1979-05-27T07:32:00Z]\n',
    'profile = "p"\n[analytics]\nenabled = false\nother = 1\n[profiles.p]\nmodel_provider = "corp"\n'
    'analytics = { enabled = true }\nmodel_providers.x.base_url = "http://h"\nmcp_servers.y.command = "y"\n',
]

DESKTOP_ENTRIES = [
    "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nName[de]=Code\\sneu\n"
    "Exec=/usr/share/code/code %F\nCategories=TextEditor;Development;IDE;\n"
    "[Desktop Action new-empty-window]\nName=New Empty Window\n",
    "# comment\n[Desktop Entry]\nName=Zed\nName[sr@latin]=Zed\nName[sr_RS@latin]=Zed\nHidden=true\n",
    "[Desktop Entry]\r\nName=" + "x" * 1024 + "\r\nComment=" + "y" * 1025 + "\r\nName=Second\r\n",
    "[Desktop Entry]\nName=Cursor\nTryExec=cursor\nExec=cursor %F\n",
    "[Desktop Entry]\nName=Code\nTryExec= /usr/bin/code \nHidden=false\n",
]


def other_seeds():
    run_action_seeds()
    for diff in DIFFS:
        write("unified_diff", diff)
    try:
        for purpose, payload in [("command", compact({"command": {}, "signature": ""})),
                                 ("revocation", "787000000.5"),
                                 ("nearbyPin", compact({"bytes": "e30=", "signature": "AAAA"})),
                                 ("threadPage", compact({"payload": {}, "signature": ""}))]:
            write("companion_frame", frame(payload, purpose))
    except ImportError:
        print("python3-cryptography is missing: no sealed frames written", file=sys.stderr)
    invitation = compact({"accountID": ACCOUNT, "expiresAt": NOW + 300, "hostPublicKey": base64.b64encode(
        bytes(32)).decode(), "id": "0A000000-0000-4000-8000-000000000000", "secret": base64.b64encode(
        bytes(range(32))).decode(), "workspaceID": WORKSPACE})
    write("enrollment_records", invitation)
    code = base64.urlsafe_b64encode(invitation.encode()).decode().rstrip("=")
    write("enrollment_records", "quillmere-pair-v2:" + code)
    links = ["quillmere://run-status/" + WORKSPACE.lower() + "/task/" + DEVICE.lower(),
             "quillmere://run-status/" + WORKSPACE + "/list/needsYou",
             "quillmere://task/" + DEVICE.lower(),
             "quillmere-preview://task/" + DEVICE + "?message=m-1",
             "quillmere://task/" + DEVICE.lower() + "?prompt=Review%20the%20diff%20%E2%9C%93",
             "quillmere://task/" + DEVICE.lower() + "?prompt=a&message=b"]
    for test in ("tests/pairwell/theme/TaskLinkTest.cpp", "tests/pairwell/companion/core/RunSurfaceTest.cpp"):
        links += re.findall(r'"(quillmere[^"\\]*)"', (ROOT / test).read_text())
    for link in links:
        write("task_links", link)
    for entry in DESKTOP_ENTRIES:
        write("desktop_entry", entry)
    for text in FRONT_MATTER:
        write("front_matter", text)
    for text in CODEX_CONFIGS:
        write("codex_config", text)


# --- Dictionaries -------------------------------------------------------------------------------

DICT_SOURCES = {
    "request_line": ["workspace-service/*.cpp"],
    "agent_rpc": ["workspace-service/McpServer.cpp", "workspace-service/McpTools.cpp"],
    "reply_records": ["service/records/*.cpp", "service/Responses.cpp", "pairwell/taskviews/*.cpp",
                      "pairwell/companion/core/CompanionThreadPage.cpp", "pairwell/theme/QuillmereTheme.cpp"],
    "workspace_snapshot": ["service/records/Workspace.cpp", "service/records/RecordFields.h", "service/records/Board.cpp",
                           "service/records/WorkItem.cpp", "service/records/AgentRun.cpp",
                           "pairwell/theme/QuillmereTheme.cpp", "pairwell/taskviews/IssueType.cpp"],
    "phone_records": ["pairwell/companion/phone/*.cpp", "pairwell/companion/phone/*.h",
                      "pairwell/companion/PhoneAgent.h", "pairwell/taskviews/*.cpp"],
    "companion_records": ["pairwell/companion/core/*.cpp", "pairwell/companion/core/*.h"],
    "companion_frame": ["pairwell/companion/core/CompanionSecureFrame.*"],
    "enrollment_records": ["pairwell/companion/enrollment/*.cpp", "pairwell/companion/enrollment/*.h",
                           "pairwell/companion/core/CompanionGrant.*", "pairwell/companion/core/CompanionControlRecord.*",
                           "pairwell/companion/pairing/CompanionDevicePairingSaved.cpp"],
    "run_actions": ["pairwell/companion/runactions/*.cpp", "pairwell/companion/runactions/*.h",
                    "pairwell/companion/core/CompanionCommand.cpp", "pairwell/companion/core/CompanionCouncilCommand.*"],
}

FIXED_TOKENS = {
    "codex_config": ["model", "model_provider", "model_providers", "mcp_servers", "features", "tools", "notify",
                     "hooks", "profile", "profiles", "analytics", "enabled", "auth", "http_headers", "model_catalog_url", "base_url", " = ", "[", "]",
                     "[[", "]]", "{", "}", ".", ",", '"', "'", '"""', "'''", "#", "\n", "\r\n", "\\u00e9", "true",
                     "inf", "nan", "1979-05-27T07:32:00Z", "0x1F"],
    "request_line": ['"id"', '"name"', '"input"', '"requestKey"', '"expectedRevision"', "9223372036854775807",
                     "-9223372036854775808", "18446744073709551615", "1e308", "-0", "\\ud800", "\\u0000",
                     "@board.id@", "@task.id@",
                     "@data.token@", "@data.historyID@", "@comments.id@", "@attachment.id@", "@images.id@",
                     "@data.id@"],
    "agent_http": ["POST /mcp HTTP/1.1\r\n", "GET ", "HTTP/1.0", "\r\n", "\r\n\r\n",
                   "Host: 127.0.0.1:@PORT@\r\n", "Host: localhost:@PORT@\r\n", "@PORT@",
                   "Authorization: Bearer fuzz-key\r\n", "Bearer ", "Content-Length: ", "Transfer-Encoding: chunked",
                   "Connection: close\r\n", "Connection: keep-alive", "Origin: ", "Content-Type: application/json",
                   "Expect: 100-continue", "/mcp?", '{"jsonrpc":"2.0","id":1,"method":"ping"}', '"tools/call"'],
    "unified_diff": ["diff --git a/", " b/", "--- a/", "+++ b/", "--- /dev/null", "+++ /dev/null", "@@ -",
                     " @@", "\n+", "\n-", "\n ", "rename from ", "rename to ", "new file mode 100644",
                     "deleted file mode", "Binary files differ", "\\ No newline at end of file", "index ", "\r\n",
                     "diff --git \"a/", " \"b/", "--- \"a/", "+++ \"b/", "\t\n", "\\\"", "\\\\", "\\t", "\\n",
                     "\\303\\251", "\\377"],
    "text_readers": ["T", "Z", "+00:00", "-05:30", ".123", ":60", "==", "=", "-4", "e300", "1678-", "2262-",
                     "1969-12-31T23:59:59"],
    "companion_frame": ["quillmere", "AAAA", "=="],
    "enrollment_records": ["quillmere-pair-v2:", '"approved"', '"declined"', '"_0"'],
    "companion_records": ['"_0"'],
    "run_actions": ['"_0"', "## Recommendation", "**Recommendation:**", "```", "~~~", "---", "- - -", "\r\n",
                    "\u2028", "cafe\u0301", "-0", "0.30000000000000004", "787000300.25"],
    "desktop_entry": ["[Desktop Entry]", "[Desktop Action ", "Name=", "Name[", "]=", "Categories=", "Hidden=true",
                      "TryExec=", "\\s", "\\n", "\\t", "\\r", "\\\\", ";", "@", "_", "#", "\r\n"],
    "front_matter": ["---", "...", "name:", "description:", ": ", " #", "|", ">", "|-", ">+", "'", "''", "\"",
                     "\\u", "\\U", "\\x", "\\\"", "\"\"\"", "'''", " = ", "[", "\r\n", "\n  ", "\ufeff"],
    "task_links": ["quillmere://", "quillmere-preview://", "run-status/", "task/", "/task/", "/list/", "needsYou",
                   "working", "review", "?prompt=", "?message=", "&", "%", "%20", "%E2%9C%93", "#", ":443", "//"],
}

LITERAL = re.compile(r'"([A-Za-z_][A-Za-z0-9_./ -]{0,40})"')


def dict_entry(token):
    """One line of a libFuzzer dictionary: the token quoted, with \\, \" and
    any byte outside printable ASCII escaped."""
    out = []
    for byte in token.encode():
        if byte in (0x22, 0x5C):
            out.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            out.append(chr(byte))
        else:
            out.append(f"\\x{byte:02X}")
    return '"' + "".join(out) + '"'


def dictionaries():
    folder = HERE / "dict"
    folder.mkdir(exist_ok=True)
    for target in sorted(set(DICT_SOURCES) | set(FIXED_TOKENS)):
        tokens = set(FIXED_TOKENS.get(target, []))
        for pattern in DICT_SOURCES.get(target, []):
            for file in ROOT.glob(pattern):
                # Keys and enumeration texts, quoted as they stand in JSON.
                tokens.update(f'"{w}"' for w in LITERAL.findall(file.read_text()) if " " not in w)
        (folder / f"{target}.dict").write_text("".join(dict_entry(t) + "\n" for t in sorted(tokens)))


def main():
    service = sys.argv[1] if len(sys.argv) > 1 else None
    from_fixtures()
    service_seeds(service)
    agent_seeds()
    other_seeds()
    dictionaries()


if __name__ == "__main__":
    main()
