// The filesystem guard plug-in, run by Node's test runner against real folders.
import { spawnSync } from "node:child_process"
import { test } from "node:test"
import assert from "node:assert/strict"
import fs from "node:fs"
import os from "node:os"
import path from "node:path"
import { pathToFileURL } from "node:url"

const guardFile = path.resolve(import.meta.dirname, "../../resources/opencode-plugin/quorvil-fs-guard.js")
const { QuorvilFsGuard } = await import(pathToFileURL(guardFile).href)

const top = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "fs-guard-")))
const dir = (...parts) => {
  const p = path.join(top, ...parts)
  fs.mkdirSync(p, { recursive: true })
  return p
}
const allowed = dir("sessions", "u0")
const other = dir("sessions", "u1a2b")
const tools = dir("tools")
const outside = dir("outside")
const granted = dir("granted")
const grantsFile = path.join(top, "grants.json")
const keyFile = path.join(top, "api_keys.toml")
fs.writeFileSync(keyFile, "")
fs.symlinkSync(other, path.join(allowed, "link-to-other"))

process.env.QUORVIL_ALLOWED_ROOTS = allowed
process.env.QUORVIL_PROTECTED_ROOTS = other
process.env.QUORVIL_TOOL_ROOTS = tools
process.env.QUORVIL_SECRET_FILES = keyFile
process.env.QUORVIL_USER_GRANTS_FILE = grantsFile

const hooks = await QuorvilFsGuard({ directory: allowed })
const run = (tool, args) => hooks["tool.execute.before"]({ tool, sessionID: "s", callID: "c" }, { args })

const cases = [
  ["write", { filePath: path.join(allowed, "notes.md") }, true],
  ["write", { filePath: "relative/new.md" }, true],
  ["write", { filePath: path.join(outside, "x.md") }, false],
  ["write", { filePath: path.join(allowed, "..", "..", "outside", "x.md") }, false],
  ["write", { filePath: path.join(allowed, "link-to-other", "x.md") }, false],
  ["edit", { filePath: path.join(tools, "run.sh") }, false],
  ["read", { filePath: path.join(tools, "run.sh") }, true],
  ["read", { filePath: path.join(outside, "x.md") }, true],
  ["read", { filePath: path.join(other, "session.json") }, false],
  ["grep", { pattern: "x", path: other }, false],
  ["read", { filePath: keyFile }, false],
  ["apply_patch", { patchText: `*** Begin Patch\n*** Add File: ${path.join(outside, "p.md")}\n+x\n*** End Patch` }, false],
  ["apply_patch", { patchText: `*** Begin Patch\n*** Add File: ${path.join(allowed, "p.md")}\n+x\n*** End Patch` }, true],
  ["bash", { command: "ls" }, true],
  ["bash", { command: "ls", workdir: outside }, false],
  ["bash", { command: "ls", workdir: other }, false],
  ["todowrite", { todos: [] }, true],
]

test("the guard's table of tool calls", async () => {
  fs.rmSync(grantsFile, { force: true })
  for (const [tool, args, passes] of cases) {
    const outcome = run(tool, args)
    if (passes) await assert.doesNotReject(outcome, `${tool} ${JSON.stringify(args)}`)
    else await assert.rejects(outcome, /Quorvil blocked this/, `${tool} ${JSON.stringify(args)}`)
  }
})

test("a refusal names the guard, and a write outside what the agent may write the session boundary", async () => {
  fs.rmSync(grantsFile, { force: true })
  const outsideFile = path.join(outside, "a.txt")
  await assert.rejects(run("write", { filePath: outsideFile }), (error) =>
    error.message.startsWith("Quorvil blocked this: outside the session boundary: ") &&
    error.message.endsWith(`: ${outsideFile} (quorvil-fs-guard)`))
  const otherFile = path.join(other, "protected.txt")
  await assert.rejects(run("read", { filePath: otherFile }), {
    message: `Quorvil blocked this: another account's folder: ${otherFile} (quorvil-fs-guard)`,
  })
})

test("a grant allows writing below the granted folder only", async () => {
  fs.writeFileSync(grantsFile, JSON.stringify([granted]))
  await assert.doesNotReject(run("write", { filePath: path.join(granted, "a.txt") }))
  await assert.rejects(run("write", { filePath: path.join(outside, "a.txt") }))
})

test("an unreadable grants file grants nothing", async () => {
  fs.writeFileSync(grantsFile, "[not json")
  await assert.rejects(run("write", { filePath: path.join(granted, "a.txt") }))
  fs.rmSync(grantsFile)
  fs.mkdirSync(grantsFile)
  await assert.rejects(run("write", { filePath: path.join(granted, "a.txt") }))
  fs.rmdirSync(grantsFile)
})

test("a grant of the root folder grants nothing", async () => {
  fs.writeFileSync(grantsFile, JSON.stringify(["/"]))
  await assert.rejects(run("write", { filePath: path.join(outside, "a.txt") }))
})

test.after(() => fs.rmSync(top, { recursive: true, force: true }))

test("inside a meeting folder only its output and its data folder's own work can be written", async () => {
  const meeting = path.join(allowed, "2026-03-01_100000")
  fs.mkdirSync(path.join(meeting, "data"), { recursive: true })
  fs.writeFileSync(path.join(meeting, "session.json"), "{}")
  process.env.QUORVIL_MEETING_RECORDS = "todos.json:staged-files.json:chat_attachments"
  const table = [
    [path.join(meeting, "output", "notes.txt"), true],
    [path.join(meeting, "data", "work", "draft.md"), true],
    [path.join(meeting, "data", "deck_slides_png", "1.png"), true],
    [path.join(meeting, "backup", "notes.txt"), false],
    [path.join(meeting, "session.json"), false],
    [path.join(meeting, "summary.md"), false],
    [path.join(meeting, "output"), false],
    [path.join(meeting, "data", "todos.json"), false],
    [path.join(meeting, "data", "staged-files.json"), false],
    [path.join(meeting, "data", "chat_attachments", "a.png"), false],
    [path.join(meeting, "data", "transcript.json"), false],
    [path.join(meeting, "data", "live_lines.jsonl"), false],
  ]
  for (const [target, passes] of table) {
    for (const tool of ["write", "edit"]) {
      const outcome = run(tool, { filePath: target })
      if (passes) await assert.doesNotReject(outcome, `${tool} ${target}`)
      else await assert.rejects(outcome, /Quorvil blocked this/, `${tool} ${target}`)
    }
  }
  // Outside every meeting folder the allowed roots stay writable.
  await assert.doesNotReject(run("write", { filePath: path.join(allowed, "scratch.md") }))
})

// A shell command of an instance in a meeting folder, rewritten by the guard and run as the
// agent server runs it: the exit status and whether each target then holds the new text.
test("shell commands of a meeting instance write only the meeting's output and data work", async () => {
  const meeting = path.join(allowed, "2026-03-02_090000")
  const otherMeeting = path.join(allowed, "2026-03-02_100000")
  for (const folder of [meeting, otherMeeting]) {
    for (const area of ["output", "backup", "data"]) fs.mkdirSync(path.join(folder, area), { recursive: true })
    fs.writeFileSync(path.join(folder, "session.json"), "{}")
  }
  process.env.QUORVIL_MEETING_RECORDS = "todos.json:staged-files.json"
  const seeded = {
    backup: path.join(meeting, "backup", "notes.txt"),
    session: path.join(meeting, "session.json"),
    todos: path.join(meeting, "data", "todos.json"),
    other: path.join(otherMeeting, "output", "notes.txt"),
    original: path.join(outside, "notes.txt"),
    key: keyFile,
  }
  for (const file of Object.values(seeded)) fs.writeFileSync(file, "before\n")
  fs.writeFileSync(grantsFile, "[]")
  const meetingHooks = await QuorvilFsGuard({ directory: path.join(meeting, "output") })
  const sandboxed = async (command) => {
    const args = { command, description: "test" }
    await meetingHooks["tool.execute.before"]({ tool: "bash", sessionID: "s", callID: "c" }, { args })
    assert.notEqual(args.command, command)
    return spawnSync("/bin/sh", ["-c", args.command], { cwd: path.join(meeting, "output"), encoding: "utf8" })
  }
  for (const [name, file] of Object.entries(seeded)) {
    const ran = await sandboxed(`echo after > '${file}'`)
    assert.notEqual(ran.status, 0, `${name}: ${ran.stderr}`)
    assert.equal(fs.readFileSync(file, "utf8"), "before\n", name)
  }
  const removed = await sandboxed(`rm -f '${seeded.todos}'; mv '${seeded.backup}' x`)
  assert.notEqual(removed.status, 0)
  assert.ok(fs.existsSync(seeded.todos) && fs.existsSync(seeded.backup))
  const hidden = await sandboxed(`cat '${keyFile}'; ls '${other}'`)
  assert.equal(hidden.stdout, "")
  // The temporary folder the command sees is its own.
  const temporary = await sandboxed(`echo x > /tmp/probe && test -d "$HOME" && echo "$TMPDIR"`)
  assert.equal(temporary.stdout, "/tmp\n", temporary.stderr)
  // Nor does it hold the agent server's password.
  process.env.OPENCODE_SERVER_PASSWORD = "server-secret"
  const password = await sandboxed(`echo "\${OPENCODE_SERVER_PASSWORD-none}"`)
  // Nor in any process it can see: the agent server's environment (here its stand-in's, the
  // shell running the command) and bubblewrap's own. The pattern's bracket keeps the pipeline's
  // own command lines (grep's among them) from matching it.
  const visible = await sandboxed(`cat /proc/[0-9]*/environ /proc/[0-9]*/cmdline 2>/dev/null | tr '\\0' '\\n' | grep -c 'server-[s]ecret'`)
  const parent = await sandboxed(`test -e /proc/${process.pid} && echo seen || echo unseen`)
  delete process.env.OPENCODE_SERVER_PASSWORD
  assert.equal(password.stdout, "none\n", password.stderr)
  assert.equal(visible.stdout, "0\n", visible.stderr)
  assert.equal(parent.stdout, "unseen\n", parent.stderr)
  const written = await sandboxed("echo after > notes.txt && mkdir -p ../data/work && echo draft > ../data/work/d.md")
  assert.equal(written.status, 0, written.stderr)
  assert.equal(fs.readFileSync(path.join(meeting, "output", "notes.txt"), "utf8"), "after\n")
  assert.equal(fs.readFileSync(path.join(meeting, "data", "work", "d.md"), "utf8"), "draft\n")
  // Quoting survives the rewriting.
  const quoted = await sandboxed(`printf '%s' "it's" > q.txt`)
  assert.equal(quoted.status, 0, quoted.stderr)
  assert.equal(fs.readFileSync(path.join(meeting, "output", "q.txt"), "utf8"), "it's")
})

test("without bubblewrap a meeting instance's shell command is refused", async () => {
  const meeting = path.join(allowed, "2026-03-03_090000")
  fs.mkdirSync(path.join(meeting, "output"), { recursive: true })
  fs.writeFileSync(path.join(meeting, "session.json"), "{}")
  const meetingHooks = await QuorvilFsGuard({ directory: meeting })
  const saved = process.env.PATH
  process.env.PATH = tools
  try {
    await assert.rejects(
      meetingHooks["tool.execute.before"]({ tool: "bash", sessionID: "s", callID: "c" }, { args: { command: "ls" } }),
      /Quorvil blocked this: shell commands run only in a sandbox, and bubblewrap \(bwrap\) is not installed/)
  } finally {
    process.env.PATH = saved
  }
})

test("the file tools of a meeting instance write only that meeting's folders and the grants", async () => {
  const meeting = path.join(allowed, "2026-03-04_090000")
  const otherMeeting = path.join(allowed, "2026-03-04_100000")
  for (const folder of [meeting, otherMeeting]) {
    fs.mkdirSync(path.join(folder, "output"), { recursive: true })
    fs.writeFileSync(path.join(folder, "session.json"), "{}")
  }
  fs.writeFileSync(grantsFile, JSON.stringify([granted]))
  const meetingHooks = await QuorvilFsGuard({ directory: path.join(meeting, "output") })
  const table = [
    [path.join(meeting, "output", "notes.txt"), true],
    [path.join(meeting, "data", "work", "d.md"), true],
    [path.join(granted, "a.txt"), true],
    [path.join(otherMeeting, "output", "notes.txt"), false],
    [path.join(allowed, "scratch.md"), false],
    [path.join(outside, "notes.txt"), false],
  ]
  for (const [target, passes] of table) {
    const outcome = meetingHooks["tool.execute.before"]({ tool: "write", sessionID: "s", callID: "c" }, { args: { filePath: target } })
    if (passes) await assert.doesNotReject(outcome, target)
    else await assert.rejects(outcome, /Quorvil blocked this/, target)
  }
})

test("an instance outside any meeting writes only below its own folder and the grants", async () => {
  const own = dir("sessions", "u0", "skill-work")
  const meeting = path.join(allowed, "2026-03-05_090000")
  fs.mkdirSync(path.join(meeting, "output"), { recursive: true })
  fs.writeFileSync(path.join(meeting, "session.json"), "{}")
  fs.writeFileSync(grantsFile, JSON.stringify([granted]))
  const ownHooks = await QuorvilFsGuard({ directory: own })
  const call = (tool, args) => ownHooks["tool.execute.before"]({ tool, sessionID: "s", callID: "c" }, { args })
  const table = [
    [path.join(own, "deck", "slide.xml"), true],
    [path.join(granted, "b.txt"), true],
    [path.join(allowed, "scratch.md"), false],
    [path.join(meeting, "output", "notes.txt"), false],
    [path.join(outside, "notes.txt"), false],
  ]
  for (const [target, passes] of table) {
    const outcome = call("write", { filePath: target })
    if (passes) await assert.doesNotReject(outcome, target)
    else await assert.rejects(outcome, /Quorvil blocked this/, target)
  }
  // Its shell commands run in the sandbox: its own folder and the grants writable, a /tmp of their own.
  const probe = `quorvil-guard-probe-${process.pid}`
  const sandboxed = async (command) => {
    const args = { command, description: "test" }
    await call("bash", args)
    assert.notEqual(args.command, command)
    return spawnSync("/bin/sh", ["-c", args.command], { cwd: own, encoding: "utf8" })
  }
  const written = await sandboxed(`echo a > out.txt && echo b > '${path.join(granted, "c.txt")}' && echo c > /tmp/${probe}`)
  assert.equal(written.status, 0, written.stderr)
  assert.equal(fs.readFileSync(path.join(own, "out.txt"), "utf8"), "a\n")
  assert.equal(fs.readFileSync(path.join(granted, "c.txt"), "utf8"), "b\n")
  assert.equal(fs.existsSync(path.join("/tmp", probe)), false)
  // Elsewhere a write fails or lands in the sandbox's own folders (these lie below /tmp here).
  for (const target of [path.join(allowed, "scratch.md"), path.join(meeting, "output", "notes.txt")]) {
    await sandboxed(`echo x > '${target}'`)
    assert.equal(fs.existsSync(target), false, target)
  }
})
