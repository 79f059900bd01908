// The summary cache plug-in, run by Node's test runner: the module text is taken from the
// program's source, where it is compiled in, with a fake fetch beneath it.
import { after, test } from "node:test"
import assert from "node:assert/strict"
import fs from "node:fs"
import os from "node:os"
import path from "node:path"
import { pathToFileURL } from "node:url"

const source = fs.readFileSync(path.resolve(import.meta.dirname, "../../src/agent/summary_cache_plugin.cpp"), "utf8")
const body = source.match(/R"js\(\n([\s\S]*?)\)js"/)[1]
const moduleDir = fs.mkdtempSync(path.join(os.tmpdir(), "summary-cache-"))
after(() => fs.rmSync(moduleDir, { recursive: true, force: true }))
const moduleFile = path.join(moduleDir, "quorvil-summary-cache.mjs")
fs.writeFileSync(moduleFile, `const PRODUCT_SERVER = "https://server.test"\n${body}`)

const sent = []
let answers = []
const fakeFetch = async (input, init) => {
  sent.push({ input, init })
  const next = answers.shift()
  return next ? next() : new Response("{}", { status: 200 })
}
fakeFetch.preconnect = () => "kept"
globalThis.fetch = fakeFetch

const { QuorvilSummaryCache } = await import(pathToFileURL(moduleFile).href)
const hooks = await QuorvilSummaryCache({})
await QuorvilSummaryCache({})

const RELAY = `https://relay.test/api/model-job-relay/${"a".repeat(64)}/meeting_summary/v1/responses`
const START = "\n<quorvil-meeting-transcript>\n"
const END = "\n</quorvil-meeting-transcript>"
const MARKER = "x-quorvil-desktop-summary-cache"

const summaryBody = (text, extra = {}) =>
  JSON.stringify({
    model: "gpt-6-sol",
    input: [
      { role: "developer", content: "Summarise." },
      { role: "user", content: [{ type: "input_text", text }] },
    ],
    ...extra,
  })
const marked = (bodyText) => ({
  method: "POST",
  headers: { [MARKER]: "1", "content-type": "application/json", "content-length": String(bodyText.length) },
  body: bodyText,
})
const send = async (url, init) => {
  sent.length = 0
  return globalThis.fetch(url, init)
}

test("fetch is wrapped once and keeps its own properties", () => {
  assert.notEqual(globalThis.fetch, fakeFetch)
  assert.equal(globalThis.fetch.preconnect(), "kept")
  assert.equal(globalThis[Symbol.for("quorvil.summary-cache.fetch")], true)
})

test("a qualifying request gets its transcript behind a cache breakpoint", async () => {
  const text = `Meeting:${START}A: hello${END}\nWrite the summary.`
  await send(RELAY, marked(summaryBody(text)))
  assert.equal(sent.length, 1)
  const headers = new Headers(sent[0].init.headers)
  assert.equal(headers.has(MARKER), false)
  assert.equal(headers.has("content-length"), false)
  const input = JSON.parse(sent[0].init.body).input
  assert.deepEqual(input, [
    { role: "developer", content: "Summarise." },
    {
      role: "user",
      content: [
        { type: "input_text", text: `Meeting:${START}A: hello${END}`, prompt_cache_breakpoint: { mode: "explicit" } },
      ],
    },
    { role: "user", content: [{ type: "input_text", text: "\nWrite the summary." }] },
  ])
})

test("a text that ends with the transcript yields one message", async () => {
  await send(`https://server.test/v1/responses`, marked(summaryBody(`x${START}y${END}`)))
  const input = JSON.parse(sent[0].init.body).input
  assert.equal(input.length, 2)
  assert.equal(input[1].content[0].text, `x${START}y${END}`)
})

test("requests that do not qualify go out unchanged without the marker", async () => {
  const cases = [
    [RELAY, summaryBody(`${START}a${START}b${END}`)],
    [RELAY, summaryBody(`${START}a${END}`, { model: "gpt-5-sol" })],
    [RELAY, summaryBody(`${START}a${END}`, { previous_response_id: "resp_1" })],
    [RELAY, summaryBody(`${END}a${START}`)],
    ["http://relay.test" + new URL(RELAY).pathname, summaryBody(`${START}a${END}`)],
    ["https://other.test/v1/responses", summaryBody(`${START}a${END}`)],
  ]
  for (const [url, bodyText] of cases) {
    await send(url, marked(bodyText))
    assert.equal(sent[0].init.body, bodyText, url)
    assert.equal(new Headers(sent[0].init.headers).has(MARKER), false, url)
  }
  const unmarked = { method: "POST", headers: { "content-type": "application/json" }, body: summaryBody(`${START}a${END}`) }
  await send(RELAY, unmarked)
  assert.equal(sent[0].init, unmarked)
})

test("a rejected breakpoint is retried once with the original request", async () => {
  const rejection = (param) => () =>
    new Response(JSON.stringify({ error: { code: "unknown_parameter", param } }), { status: 400 })
  const bodyText = summaryBody(`${START}a${END}`)
  const warnings = []
  const warn = console.warn
  console.warn = (line) => warnings.push(line)
  try {
    answers = [rejection("input[0].content[0].prompt_cache_breakpoint")]
    const retried = await send(RELAY, marked(bodyText))
    assert.equal(sent.length, 2)
    assert.equal(sent[1].init.body, bodyText)
    assert.equal(retried.status, 200)
    assert.deepEqual(warnings, [
      "[quorvil-summary-cache] gpt-6-sol rejected prompt_cache_breakpoint (HTTP 400); retrying once with the original request",
    ])

    answers = [rejection("other")]
    const kept = await send(RELAY, marked(bodyText))
    assert.equal(sent.length, 1)
    assert.equal(kept.status, 400)
  } finally {
    console.warn = warn
    answers = []
  }
})

test("only the extraction agent's summary requests are marked", async () => {
  const headersFor = async (agent, providerID, npm) => {
    const output = { headers: {} }
    await hooks["chat.headers"]({ agent: { name: agent }, model: { providerID, api: { npm } } }, output)
    return output.headers
  }
  assert.deepEqual(await headersFor("extraction", "openai", "@ai-sdk/openai"), { [MARKER]: "1" })
  assert.deepEqual(await headersFor("extraction", `quorvil-${"ab".repeat(32)}-meeting_summary`, "@ai-sdk/openai"), {
    [MARKER]: "1",
  })
  assert.deepEqual(await headersFor("extraction", "openai", "@ai-sdk/openai-compatible"), {})
  assert.deepEqual(await headersFor("build", "openai", "@ai-sdk/openai"), {})
  assert.deepEqual(await headersFor("extraction", "quorvil-ab-task_execution", "@ai-sdk/openai"), {})
})
