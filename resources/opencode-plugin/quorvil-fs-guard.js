// Quorvil's filesystem guard for the agent server. Before each tool runs it checks the paths
// the tool would touch against the roots that Quorvil passes in the environment:
//   QUORVIL_ALLOWED_ROOTS    folders the agent may read and write (":"-separated)
//   QUORVIL_PROTECTED_ROOTS  other accounts' folders: never touched, not even read
//   QUORVIL_TOOL_ROOTS       the shipped tools: read and run only
//   QUORVIL_SECRET_FILES     the key file and the secret store: never touched
//   QUORVIL_USER_GRANTS_FILE a JSON array of paths the user named in the current message
//   QUORVIL_MEETING_RECORDS  the names of the program's records in a meeting's data/ folder
// Inside a meeting folder (one holding session.json) the file tools write only its output/
// folder and its data/ folder, and there nothing that holds the program's records (the names
// listed, every .json or .jsonl file directly in data/): the backups, the meeting's record and
// its transcripts are the program's. An agent instance whose directory lies in a meeting folder
// writes nowhere else but in the user's grants; an instance outside any meeting folder (a skill
// run, a task of its own) writes only below its own directory and in the user's grants.
// The roots are read at every call. Only the plug-in factory is exported: the agent server
// calls every exported function as a plug-in.
// Reads outside these lists are allowed; writes only inside an allowed root or a grant.
// Shell commands may only start in an allowed root. They run in a bubblewrap sandbox that can
// write only the same places as the file tools, with a private temporary folder of their own;
// where no sandbox starts, they are refused.
import { spawnSync } from "node:child_process"
import fs from "node:fs"
import path from "node:path"

const FILE_READ_TOOLS = new Set(["read", "list", "glob", "grep", "lsp"])
const FILE_WRITE_TOOLS = new Set(["write", "edit", "multiedit"])

function rootList(name) {
  return String(process.env[name] ?? "")
    .split(":")
    .filter((entry) => entry.trim() !== "")
    .map((entry) => resolveGuardPath(entry))
    .filter((entry) => entry !== null)
}

// A path as the guard compares it: a trailing "/*" removed, the longest existing ancestor
// made canonical, the rest appended with "." and ".." folded.
function resolveGuardPath(text, base = process.cwd()) {
  let raw = String(text)
  if (raw.endsWith("/*")) raw = raw.slice(0, -2)
  if (raw === "") return null
  const absolute = path.resolve(base, raw)
  const rest = []
  let existing = absolute
  for (;;) {
    try {
      const canonical = fs.realpathSync.native(existing)
      return path.join(canonical, ...rest.reverse())
    } catch {
      const parent = path.dirname(existing)
      if (parent === existing) return null
      rest.push(path.basename(existing))
      existing = parent
    }
  }
}

function within(target, root) {
  if (root === "/") return true
  return target === root || target.startsWith(root + path.sep)
}

function readGrants() {
  const file = process.env.QUORVIL_USER_GRANTS_FILE
  if (!file) return []
  try {
    const parsed = JSON.parse(fs.readFileSync(file, "utf8"))
    if (!Array.isArray(parsed)) return []
    return parsed.filter((entry) => typeof entry === "string").map((entry) => resolveGuardPath(entry))
      .filter((entry) => entry !== null && entry !== "/")
  } catch {
    return []
  }
}

function patchPaths(patchText) {
  const found = []
  for (const line of String(patchText ?? "").split("\n")) {
    const match = /^\*\*\* (?:Add File|Update File|Delete File|Move to): (.+)$/.exec(line.trim())
    if (match) found.push(match[1].trim())
  }
  return found
}

// The meeting folder that is `folder` or holds it, below an allowed root, or null.
function meetingFolderAt(folder, allowed) {
  const root = allowed.find((candidate) => within(folder, candidate))
  if (root === undefined) return null
  if (folder !== root && fs.existsSync(path.join(folder, "session.json"))) return folder
  return meetingFolderOf(folder, root)
}

// The meeting folder that holds the target, below the allowed root, or null.
function meetingFolderOf(target, root) {
  let folder = path.dirname(target)
  while (within(folder, root) && folder !== root) {
    if (fs.existsSync(path.join(folder, "session.json"))) return folder
    const parent = path.dirname(folder)
    if (parent === folder) break
    folder = parent
  }
  return null
}

function checkMeetingWrite(target, root) {
  const meeting = meetingFolderOf(target, root)
  if (meeting === null) return
  const [area, entry] = path.relative(meeting, target).split(path.sep)
  if (area === "output" && entry) return
  if (area === "data" && entry) {
    if (!isMeetingRecord(entry)) return
    refuse("the meeting's own records are read-only", target)
  }
  refuse("only a meeting's output and data folders can be written", target)
}

function meetingRecordNames() {
  return String(process.env.QUORVIL_MEETING_RECORDS ?? "").split(":").filter((name) => name !== "")
}

// An entry directly in a meeting's data/ folder that holds the program's records.
function isMeetingRecord(entry, records = meetingRecordNames()) {
  return records.includes(entry) || /\.jsonl?$/.test(entry)
}

function refuse(reason, target) {
  throw new Error(`Quorvil blocked this: ${reason}: ${target} (quorvil-fs-guard)`)
}

function checkToolCall(tool, args, directory) {
  const allowed = rootList("QUORVIL_ALLOWED_ROOTS")
  const protectedRoots = rootList("QUORVIL_PROTECTED_ROOTS")
  const toolRoots = rootList("QUORVIL_TOOL_ROOTS")
  const secrets = rootList("QUORVIL_SECRET_FILES")
  const base = directory || process.cwd()
  const resolve = (value) => {
    const resolved = resolveGuardPath(value, base)
    if (resolved === null) refuse("the path cannot be resolved", value)
    return resolved
  }
  const checkRead = (target) => {
    if (protectedRoots.some((root) => within(target, root))) refuse("another account's folder", target)
    if (secrets.some((root) => within(target, root))) refuse("a file of Quorvil's credentials", target)
  }
  const instanceDir = resolveGuardPath(base) ?? base
  const instanceMeeting = meetingFolderAt(instanceDir, allowed)
  const checkWrite = (target) => {
    checkRead(target)
    if (toolRoots.some((root) => within(target, root))) refuse("the shipped tools are read-only", target)
    if (instanceMeeting !== null && !within(target, instanceMeeting)) {
      if (readGrants().some((grant) => within(target, grant))) return
      refuse("outside the session boundary: an agent working on a meeting writes only that meeting's output and data folders", target)
    }
    if (instanceMeeting === null && !within(target, instanceDir)) {
      if (readGrants().some((grant) => within(target, grant))) return
      refuse("outside the session boundary: an agent outside a meeting writes only its own folder", target)
    }
    const root = allowed.find((candidate) => within(target, candidate))
    if (root !== undefined) return checkMeetingWrite(target, root)
    if (readGrants().some((grant) => within(target, grant))) return
    refuse("outside the session boundary: writing outside the folders Quorvil allows", target)
  }
  const a = args ?? {}
  if (FILE_WRITE_TOOLS.has(tool)) {
    checkWrite(resolve(a.filePath ?? a.path ?? ""))
  } else if (tool === "patch" || tool === "apply_patch") {
    for (const target of patchPaths(a.patchText ?? a.patch)) checkWrite(resolve(target))
  } else if (FILE_READ_TOOLS.has(tool)) {
    checkRead(resolve(a.filePath ?? a.path ?? base))
  } else if (tool === "bash") {
    const workdir = resolve(a.workdir ?? base)
    checkRead(workdir)
    if (!allowed.some((root) => within(workdir, root))) refuse("commands run only in the folders Quorvil allows", workdir)
    const meeting = instanceMeeting ?? meetingFolderAt(workdir, allowed)
    const scope = meeting !== null ? meetingScope(meeting) : { readable: [instanceDir], writable: [instanceDir], readOnly: [] }
    a.command = sandboxedCommand(String(a.command ?? ""), workdir, scope, { protectedRoots, toolRoots, secrets })
  }
}

const SANDBOX_TMP = "/tmp"
const SANDBOX_HOME = "/tmp/home"
let sandboxProbed = null

function onPath(name) {
  for (const folder of String(process.env.PATH ?? "").split(":")) {
    if (!folder.startsWith("/")) continue
    const candidate = path.join(folder, name)
    try {
      fs.accessSync(candidate, fs.constants.X_OK)
      return candidate
    } catch {}
  }
  return null
}

// The bubblewrap program, once it has started a sandbox here; a refusal otherwise.
function sandboxProgram(workdir) {
  const program = onPath("bwrap")
  if (program === null) refuse("shell commands run only in a sandbox, and bubblewrap (bwrap) is not installed", workdir)
  if (sandboxProbed === program) return program
  const probe = spawnSync(program, ["--unshare-pid", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", SANDBOX_TMP, "--", "true"],
    { encoding: "utf8", timeout: 10000 })
  if (probe.status !== 0) {
    const why = String(probe.stderr ?? "").trim() || (probe.error ? probe.error.message : `exit status ${probe.status}`)
    refuse(`shell commands run only in a sandbox, and none starts here (${why})`, workdir)
  }
  sandboxProbed = program
  return program
}

const shellQuote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`
const belowTmp = (target) => target !== SANDBOX_TMP && within(target, SANDBOX_TMP)
const existing = (target) => target !== null && fs.existsSync(target)

// The command run in a sandbox: "/" read-only with its own /dev, and its own processes only in
// its /proc (the agent server's and this program's are out of its sight); a fresh /tmp holding
// the home; what it reads below /tmp bound again read-only; the scope's writable folders and the
// user's grants writable, its read-only files over them; other accounts' folders and the
// credential files hidden.
// What a meeting's commands see: the meeting, its output/ and data/ folders writable, the
// program's records in data/ read-only over them.
function meetingScope(meeting) {
  const data = path.join(meeting, "data")
  const records = meetingRecordNames()
  const readOnly = (fs.existsSync(data) ? fs.readdirSync(data) : []).filter((entry) => isMeetingRecord(entry, records))
    .map((entry) => path.join(data, entry))
  return { readable: [meeting], writable: [path.join(meeting, "output"), data], readOnly }
}

function sandboxedCommand(command, workdir, scope, { protectedRoots, toolRoots, secrets }) {
  const program = sandboxProgram(workdir)
  const args = ["--die-with-parent", "--unshare-pid", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", SANDBOX_TMP,
    "--dir", SANDBOX_HOME]
  for (const name of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"]) {
    args.push("--setenv", name, name === "HOME" ? SANDBOX_HOME : path.join(SANDBOX_HOME, name.toLowerCase()))
  }
  args.push("--setenv", "TMPDIR", SANDBOX_TMP)
  // The agent server's own password stays with the server: a command the model wrote must not
  // be able to call the server's API as the program does. bubblewrap itself starts without it,
  // since the sandbox's first process (bubblewrap's) shows its environment in the sandbox's /proc.
  args.push("--unsetenv", "OPENCODE_SERVER_PASSWORD")
  const readable = [...scope.readable, ...toolRoots]
  for (const folder of String(process.env.PATH ?? "").split(":")) {
    if (folder.startsWith("/")) readable.push(resolveGuardPath(folder))
  }
  for (const target of new Set(readable)) {
    if (existing(target) && belowTmp(target)) args.push("--ro-bind", target, target)
  }
  const writable = [...scope.writable, ...readGrants()]
  for (const target of new Set(writable)) {
    if (existing(target) && !secrets.some((secret) => within(target, secret))) args.push("--bind", target, target)
  }
  for (const target of scope.readOnly) args.push("--ro-bind", target, target)
  for (const target of protectedRoots) {
    if (existing(target) && fs.statSync(target).isDirectory()) args.push("--tmpfs", target)
  }
  for (const target of secrets) {
    if (existing(target) && fs.statSync(target).isFile()) args.push("--ro-bind", "/dev/null", target)
  }
  const shell = fs.existsSync("/bin/bash") ? "/bin/bash" : "/bin/sh"
  args.push("--chdir", workdir, "--", shell, "-c", command)
  return ["env", "-u", "OPENCODE_SERVER_PASSWORD", program, ...args].map(shellQuote).join(" ")
}

export const QuorvilFsGuard = async ({ directory }) => ({
  "tool.execute.before": async (input, output) => {
    checkToolCall(input.tool, output.args, directory)
  },
})
