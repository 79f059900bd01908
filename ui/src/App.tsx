import { useEffect } from "react";
import { ErrorBoundary } from "./errors/ErrorBoundary";
import { receiveErrorEvent } from "./errors/errors";
import { ErrorSurface } from "./errors/ErrorSurface";
import { currentWindowLabel, errorText, listen } from "./ipc/bridge";
import { ProfileView } from "./views/account/ProfileView";
import { Chat } from "./views/Chat";
import { ContextMenu } from "./views/ContextMenu";
import { DevTools } from "./views/DevTools";
import { InactivityWarningView } from "./views/InactivityWarning";
import { MeetingDetectedView } from "./views/MeetingDetected";
import { followParticipants } from "./views/participantsReading";
import { Placeholder } from "./views/Placeholder";
import { MeetingCalendarView } from "./views/sessionCalendar/MeetingCalendar";
import { SettingsView } from "./views/Settings";
import { useLanguage } from "./views/useLanguage";
import { viewForWindow } from "./views/views";
import { Widget } from "./views/Widget";

function View({ label }: { label: string }) {
  const choice = viewForWindow(label);
  switch (choice.view) {
    case "widget":
      return <Widget />;
    case "chat":
      return <Chat />;
    case "context-menu":
      return <ContextMenu />;
    case "settings":
      return <SettingsView />;
    case "devtools":
      return <DevTools />;
    case "inactivity-warning":
      return <InactivityWarningView />;
    case "profile":
      return <ProfileView />;
    case "meeting-detected":
      return <MeetingDetectedView />;
    case "session-calendar":
      return <MeetingCalendarView />;
    default:
      return <Placeholder title={choice.title} label={label} />;
  }
}

export function App() {
  const label = currentWindowLabel();
  const language = useLanguage();
  useEffect(() => {
    const stop = listen("error", receiveErrorEvent);
    stop.catch((error) => console.warn("error events unavailable", errorText(error)));
    const readings = followParticipants();
    readings.catch((error) => console.warn("participant readings unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
      readings.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
  return (
    <ErrorBoundary>
      <View label={label} />
      <ErrorSurface language={language} />
    </ErrorBoundary>
  );
}
