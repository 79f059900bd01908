// The developer window's Tools panel: the program's tool registry with each tool's
// description and inputs, a JSON arguments box and Call, and the result as the tool answered
// it. A tool's own failure is its result; an invocation the program refuses goes to the error
// dialog.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../ipc/bridge";
import { reportFailure } from "../errors/errors";
import {
  mcpCallToolJson,
  mcpGetCapabilities,
  type McpCapabilities,
  type McpToolDescriptor,
  type McpToolResult,
} from "../ipc/commands";

function ToolInputs({ tool }: { tool: McpToolDescriptor }) {
  const properties = Object.entries(tool.inputSchema?.properties ?? {});
  const required = new Set(tool.inputSchema?.required ?? []);
  if (properties.length === 0) return <p className="row-hint">No inputs.</p>;
  return (
    <dl className="tool-inputs" data-testid="tool-inputs">
      {properties.map(([key, property]) => (
        <div key={key}>
          <dt>
            <code>{key}</code> <span className="muted">{property.type ?? "any"}</span>
            {required.has(key) && <span className="tool-required"> required</span>}
          </dt>
          <dd>{property.description ?? ""}</dd>
        </div>
      ))}
    </dl>
  );
}

export function ToolsPanel() {
  const [capabilities, setCapabilities] = useState<McpCapabilities | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [argumentsText, setArgumentsText] = useState("{}");
  const [argumentsError, setArgumentsError] = useState<string | null>(null);
  const [calling, setCalling] = useState(false);
  const [result, setResult] = useState<McpToolResult | null>(null);

  const load = useCallback(() => {
    setLoadError(null);
    mcpGetCapabilities()
      .then((answer) => {
        setCapabilities(answer);
        setSelected((name) => name ?? answer.tools[0]?.name ?? null);
      })
      .catch((error) => setLoadError(errorText(error)));
  }, []);
  useEffect(load, [load]);

  const tool = capabilities?.tools.find((t) => t.name === selected) ?? null;

  const call = async () => {
    if (!tool) return;
    let args: unknown;
    try {
      args = JSON.parse(argumentsText);
    } catch (error) {
      setArgumentsError(`The arguments are not JSON: ${errorText(error)}`);
      return;
    }
    setArgumentsError(null);
    setResult(null);
    setCalling(true);
    try {
      setResult(await mcpCallToolJson(tool.name, args));
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      setCalling(false);
    }
  };

  return (
    <section className="tools-panel" data-testid="tools-panel">
      <header>
        <h2>Tools</h2>
        {capabilities && (
          <span className="muted" data-testid="tools-server">
            {capabilities.serverName} {capabilities.version}
          </span>
        )}
        <button type="button" onClick={load}>
          Reload
        </button>
      </header>
      {loadError && (
        <p className="error" role="alert">
          The tools could not be read: {loadError}
        </p>
      )}
      <div className="tools-body">
        <ul className="tools-list" role="listbox" aria-label="Tools">
          {capabilities?.tools.map((t) => (
            <li key={t.name}>
              <button
                type="button"
                role="option"
                aria-selected={t.name === selected}
                data-testid={`tool-${t.name}`}
                onClick={() => {
                  setSelected(t.name);
                  setResult(null);
                }}
              >
                {t.name}
              </button>
            </li>
          ))}
        </ul>
        {tool && (
          <div className="tool-detail" data-testid="tool-detail">
            <h3>{tool.name}</h3>
            <p>{tool.description}</p>
            <ToolInputs tool={tool} />
            <label className="tool-arguments">
              <span className="row-label">Arguments (JSON)</span>
              <textarea
                data-testid="tool-arguments"
                spellCheck={false}
                value={argumentsText}
                onChange={(e) => setArgumentsText(e.target.value)}
              />
            </label>
            {argumentsError && (
              <p className="error" role="alert">
                {argumentsError}
              </p>
            )}
            <button type="button" data-testid="tool-call" disabled={calling} onClick={() => void call()}>
              {calling ? "Calling…" : "Call"}
            </button>
            {result && (
              <pre className={`tool-result ${result.success ? "ok" : "failed"}`} data-testid="tool-result">
                {JSON.stringify(result, null, 2)}
              </pre>
            )}
          </div>
        )}
      </div>
    </section>
  );
}
