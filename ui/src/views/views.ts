// Every window loads the same page; the window's label decides what it shows.
export type ViewName = "widget" | "chat" | "context-menu" | "settings" | "devtools" | "inactivity-warning" | "profile" | "meeting-detected" | "session-calendar" | "placeholder";

export interface ViewChoice {
  view: ViewName;
  title: string;
}

export function viewForWindow(label: string): ViewChoice {
  switch (label) {
    case "main":
      return { view: "widget", title: "Quorvil" };
    case "chatbot":
      return { view: "chat", title: "Chat" };
    case "context-menu":
      return { view: "context-menu", title: "Menu" };
    case "settings":
      return { view: "settings", title: "Settings" };
    case "devtools":
      return { view: "devtools", title: "Dev Tools" };
    case "profile":
      return { view: "profile", title: "Profile" };
    case "meeting-detected":
      return { view: "meeting-detected", title: "Quorvil" };
    case "session-calendar":
      return { view: "session-calendar", title: "Meeting calendar" };
    case "recording-inactivity-warning":
      return { view: "inactivity-warning", title: "Recording inactivity" };
    default:
      return { view: "placeholder", title: label };
  }
}
