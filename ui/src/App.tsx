import { currentWindowLabel } from "./ipc/bridge";
import { Chat } from "./views/Chat";
import { DevConsole } from "./views/DevConsole";
import { InactivityWarningView } from "./views/InactivityWarning";
import { Placeholder } from "./views/Placeholder";
import { SettingsView } from "./views/Settings";
import { viewForWindow } from "./views/views";
import { Widget } from "./views/Widget";

export function App() {
  const label = currentWindowLabel();
  const choice = viewForWindow(label);
  switch (choice.view) {
    case "widget":
      return <Widget />;
    case "chat":
      return <Chat />;
    case "settings":
      return <SettingsView />;
    case "devtools":
      return <DevConsole />;
    case "inactivity-warning":
      return <InactivityWarningView />;
    default:
      return <Placeholder title={choice.title} label={label} />;
  }
}
