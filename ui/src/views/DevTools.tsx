// The developer window: the console of the program's pages and the Tools panel.
import { useState } from "react";
import { DevConsole } from "./DevConsole";
import { ToolsPanel } from "./ToolsPanel";

type Tab = "console" | "tools";

export function DevTools() {
  const [tab, setTab] = useState<Tab>("console");
  return (
    <div className="devtools">
      <nav role="tablist" aria-label="Developer tools">
        {(["console", "tools"] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            data-testid={`devtools-tab-${name}`}
            onClick={() => setTab(name)}
          >
            {name === "console" ? "Console" : "Tools"}
          </button>
        ))}
      </nav>
      {/* The console keeps listening while the tools are shown. */}
      <div hidden={tab !== "console"}>
        <DevConsole />
      </div>
      {tab === "tools" && <ToolsPanel />}
    </div>
  );
}
