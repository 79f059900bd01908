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
// its transcripts are the program's.
// The roots are read at every call. Only the plug-in factory is exported: the agent server
// calls every exported function as a plug-in.
// Reads outside these lists are allowed; writes only inside an allowed root or a grant.
// Shell commands cannot be contained by path: they may only start in an allowed root.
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
    const records = String(process.env.QUORVIL_MEETING_RECORDS ?? "").split(":").filter((name) => name !== "")
    if (!records.includes(entry) && !/\.jsonl?$/.test(entry)) return
    refuse("the meeting's own records are read-only", target)
  }
  refuse("only a meeting's output and data folders can be written", target)
}

function refuse(reason, target) {
  throw new Error(`Quorvil blocked this: ${reason}: ${target}`)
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
  const checkWrite = (target) => {
    checkRead(target)
    if (toolRoots.some((root) => within(target, root))) refuse("the shipped tools are read-only", target)
    const root = allowed.find((candidate) => within(target, candidate))
    if (root !== undefined) return checkMeetingWrite(target, root)
    if (readGrants().some((grant) => within(target, grant))) return
    refuse("writing outside the folders Quorvil allows", target)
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
  }
}

export const QuorvilFsGuard = async ({ directory }) => ({
  "tool.execute.before": async (input, output) => {
    checkToolCall(input.tool, output.args, directory)
  },
})
