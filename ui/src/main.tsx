import "./fonts.css";
import "./styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { currentWindowLabel, nativeBridge } from "./ipc/bridge";
import { installConsoleRelay } from "./ipc/console-relay";
import { viewForWindow } from "./views/views";

const label = currentWindowLabel();
if (nativeBridge() && (label === "main" || label === "chatbot")) installConsoleRelay(label);

document.documentElement.dataset.window = label;
document.title = viewForWindow(label).title;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
