// Typed wrappers of the native commands and shell operations the views use. Argument names
// are the commands' own camelCase keys.
import { invoke } from "./bridge";

export type CaptureSource = "system" | "microphone" | "mix";

export interface Settings {
  captureSource: CaptureSource;
  updatedAt: string;
  language: string;
  authRuntimeConfig: { routingMode: string; credentialSource: string } | null;
  asrTranscription: Record<string, unknown> | null;
  neverShowContextFilePrompt: boolean;
  showComposerHints: boolean;
  automaticSpeakerNames: boolean;
  meetingDetection: { enabled: boolean; keepRunningOnClose: boolean; disabledApps?: string[] };
}

export interface ConsoleEntry {
  id: string;
  ts: number;
  level: "log" | "warn" | "error" | "debug" | "info";
  args: string[];
  source: string;
}

export const greet = (name: string) => invoke<string>("greet", { name });

export const getSettings = () => invoke<Settings>("get_settings");
export const setCaptureSource = (source: CaptureSource) => invoke<null>("set_capture_source", { source });
export const setShowComposerHints = (value: boolean) => invoke<null>("set_show_composer_hints", { value });
export const setNeverShowContextFilePrompt = (value: boolean) =>
  invoke<null>("set_never_show_context_file_prompt", { value });
export const setAutomaticSpeakerNames = (value: boolean) => invoke<null>("set_automatic_speaker_names", { value });
export const getDevMode = () => invoke<boolean>("get_dev_mode");

export const getLanguage = () => invoke<string>("get_language");
export const setLanguage = (language: string) => invoke<null>("set_language", { language });

export type ChatbotMode = "preview" | "pinned" | "hidden";

export interface WindowUiState {
  visible: boolean;
  position: { x: number; y: number } | null;
  anchor_to: string | null;
}

// The one UI state of the widget and the chat window, as "state-changed" announces it.
export interface UiState {
  widget_position: { x: number; y: number };
  chatbot_mode: ChatbotMode;
  is_recording: boolean;
  windows: Record<string, WindowUiState>;
}

export const getUiState = () => invoke<UiState>("get_ui_state");
export const toggleChatbot = () => invoke<null>("toggle_chatbot");
export const forceHideChatbot = () => invoke<null>("force_hide_chatbot");
export const getChatbotMaximized = () => invoke<boolean>("get_chatbot_maximized");
export const toggleChatbotMaximize = () => invoke<null>("toggle_chatbot_maximize");
export const showChatbot = (mode: ChatbotMode) => invoke<null>("show_chatbot", { mode });
export const hideChatbot = () => invoke<null>("hide_chatbot");
export const desktopHoverReady = () => invoke<null>("desktop_hover_ready");
export const widgetPointerPressed = () => invoke<boolean>("widget_pointer_pressed");
// The parts of the widget drawn now, each [left, top, width, height] in the window's pixels.
export const setWidgetShape = (parts: number[][]) => invoke<null>("set_widget_shape", { parts });
// Answers once the button that began the drag is released.
export const startWidgetDrag = () => invoke<null>("start_widget_drag");
export const showContextMenu = (x: number, y: number) => invoke<null>("show_context_menu", { x, y });
export const enterIncognitoMode = () => invoke<null>("enter_incognito_mode");
// The widget's look for the tray of incognito mode: 32×32 RGBA bytes.
export const updateTrayStatusIcon = (rgba: Uint8Array) => invoke<null>("update_tray_status_icon", { rgba: Array.from(rgba) });
export const hideSettingsWindow = () => invoke<null>("hide_settings_window");
export const showDevtoolsWindow = () => invoke<null>("show_devtools_window");

// The program's tool registry, as the developer window's Tools panel reads and calls it.
export interface McpToolDescriptor {
  name: string;
  description: string;
  inputSchema: { type?: string; properties?: Record<string, { type?: string; description?: string }>; required?: string[] };
}

export interface McpCapabilities {
  tools: McpToolDescriptor[];
  serverName: string;
  version: string;
}

// A tool's own failure is `success` false with its `error`; only a refused invocation rejects.
export interface McpToolResult {
  success: boolean;
  content?: unknown;
  error?: string;
}

export const mcpGetCapabilities = () => invoke<McpCapabilities>("mcp_get_capabilities");
export const mcpCallToolJson = (name: string, args: unknown) =>
  invoke<McpToolResult>("mcp_call_tool_json", { name, arguments: args });

export const relayConsoleLog = (entry: ConsoleEntry) => invoke<null>("relay_console_log", { entry });

// Shell operations, checked against the window permissions by the shell.
export const appVersion = () => invoke<string>("plugin:app|version");
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });
// Opens the folder that holds `path` in the file manager.
export const revealInFolder = (path: string) => invoke<null>("plugin:opener|reveal_item_in_dir", { path });

// The agent's document runtime (LibreOffice) as the native side finds it; "runtime:status"
// carries the same record.
export interface OfficeRuntimeStatus {
  component: "libreoffice";
  status: "installed" | "failed" | "not_installed";
  reason?: string;
}
export const getOfficeRuntimeStatus = () => invoke<OfficeRuntimeStatus>("get_office_runtime_status");
export const retryOfficeRuntimeDownload = () => invoke<null>("retry_office_runtime_download");

// The account's vocabulary memory as get_memory_settings answers it.
export interface MemoryAlias {
  term: string;
  quote: string;
}
export interface MemoryProvenance {
  meaning?: string | null;
  aliases?: MemoryAlias[];
}
export type MemoryKind = "name" | "term";
export interface MemoryEntry {
  term: string;
  kind: MemoryKind;
  source: "manual" | "correction" | "speaker" | "user_edit" | "terminology";
  provenance?: MemoryProvenance;
}
export interface MemorySnapshot {
  accountId: number | null;
  enabled: boolean;
  entries: MemoryEntry[];
  notice: { id: string; terms: string[]; sessionId: string | null } | null;
  warning: "oversized" | "malformed" | "full" | "read_failed" | "edit_conflict" | null;
  revision: string;
  canUndo: boolean;
  usedCount: number;
}
export const getMemorySettings = () => invoke<MemorySnapshot>("get_memory_settings");
// The memory panel's changes: each names the account the panel shows and answers the new snapshot.
export const setMemoryEnabled = (expectedUserId: number, enabled: boolean) =>
  invoke<MemorySnapshot>("set_memory_enabled", { expectedUserId, enabled });
export const dismissMemoryNotice = (expectedUserId: number, id: string) =>
  invoke<MemorySnapshot>("dismiss_memory_notice", { expectedUserId, id });
export const undoMemoryChange = (expectedUserId: number, noticeId: string | null) =>
  invoke<MemorySnapshot>("undo_memory_change", { expectedUserId, noticeId });
export const removeMemoryEntry = (expectedUserId: number, term: string) =>
  invoke<MemorySnapshot>("remove_memory_entry", { expectedUserId, term });
export const addMemoryEntry = (expectedUserId: number, term: string, kind: MemoryKind, meaning: string | null) =>
  invoke<MemorySnapshot>("add_memory_entry", { expectedUserId, term, kind, meaning });
export interface MemoryEntryEdit {
  original: string;
  term: string;
  expectedRevision: string;
  kind?: MemoryKind;
  meaning?: string;
  aliases?: [string, string][];
}
export const editMemoryEntry = (expectedUserId: number, edit: MemoryEntryEdit) =>
  invoke<MemorySnapshot>("edit_memory_entry", { expectedUserId, ...edit });
export const openMemoryFile = (expectedUserId: number) => invoke<null>("open_memory_file", { expectedUserId });
export interface MemoryOriginDetails {
  actor: "user" | "quorvil";
  source: string;
  recordedAt: number | null;
  meeting: { sessionId: string; title: string; accountScope: string; itemId: string | null } | null;
  meetingUnavailable: boolean;
}
export interface MemoryEntryDetails {
  added: MemoryOriginDetails;
  lastEdited: MemoryOriginDetails | null;
}
export const getMemoryEntryDetails = (expectedUserId: number, term: string) =>
  invoke<MemoryEntryDetails>("get_memory_entry_details", { expectedUserId, term });

// A meeting as the recording commands answer it.
export interface SessionInfo {
  id: string;
  name: string;
  state: string;
  createdAt: string;
  updatedAt: string;
  recordingStartedAt?: string;
}

export interface Envelope<T> {
  success: boolean;
  data?: T;
  error?: string;
}

export const startRecording = (sessionName?: string) =>
  invoke<Envelope<SessionInfo>>("start_recording", sessionName ? { sessionName } : {});
export const setRecording = (isRecording: boolean) => invoke<null>("set_recording", { isRecording });
export const pauseRecording = () => invoke<Envelope<SessionInfo>>("pause_recording");
export const resumeRecording = () => invoke<Envelope<SessionInfo>>("resume_recording");
export const cancelRecording = (sessionId: string) => invoke<Envelope<null>>("cancel_recording", { sessionId });

// The screen-context controls of the meeting being recorded, as the recording bar shows them.
export interface RecordingVisualControls {
  aiEnabled: boolean;
  monitorId: string | null;
  source: { id: string; label: string; icon?: string } | null;
  automaticSource: boolean;
  windowUnavailable: boolean;
  manualCount: number;
}
export const getRecordingVisualControls = (sessionId: string) =>
  invoke<RecordingVisualControls>("get_recording_visual_controls", { sessionId });
export const setRecordingAiScreenshots = (sessionId: string, enabled: boolean) =>
  invoke<RecordingVisualControls>("set_recording_ai_screenshots", { sessionId, enabled });
export const finishRecording = () => invoke<Envelope<SessionInfo>>("finish_recording");

// The open panel for the audio and video files an import takes: the chosen path, or null.
export const pickAudioFile = () => invoke<string | null>("pick_audio_file");
// The options of a screenshot test: the video is replayed into the meeting's screenshots with
// these screen-context options (developer mode only).
export interface ScreenshotTestOptions {
  maxScreenshotMiB: number;
  visualDetectionEnabled: boolean;
  visualIntervalSeconds: number;
}
// One file imported as a meeting; the envelope's data is the meeting, or null when the file
// held no speech and its meeting was thrown away again.
export const importRecording = (filePath: string, screenshotTestOptions?: ScreenshotTestOptions) =>
  invoke<{ success: boolean; data?: { id: string; name: string; state: string } | null; error?: string }>(
    "import_recording",
    screenshotTestOptions ? { filePath, contextFilePaths: [], screenshotTestOptions } : { filePath, contextFilePaths: [] },
  );

// The account check's answer: whether a user is signed in, and what the product server says
// of the account.
export interface AuthStatus {
  authenticated: boolean;
  userId: number | null;
  email: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  userQuota: number | null;
  walletCredits: number | null;
  displayQuota: string | null;
  remainQuota: number | null;
  unlimitedQuota: boolean | null;
  tokenExpiresAt: number | null;
  enableRecharge: boolean | null;
  enableSubscription: boolean | null;
  inviteOptional: boolean | null;
  newUserAccess: string | null;
  requiresInvitation: boolean | null;
  starterCreditAvailable: boolean | null;
}

export const getServerBaseUrl = () => invoke<string>("get_server_base_url");
export const getBillingHost = () => invoke<string>("get_billing_host");
export const authStatus = (serverBaseUrl: string, forceRefresh = false) =>
  invoke<AuthStatus>("auth_status", { serverBaseUrl, forceRefresh });
export const startLogin = (serverBaseUrl: string) =>
  invoke<{ userId: number; expiresAt: number }>("start_login", { serverBaseUrl });
export const logout = (serverBaseUrl: string) => invoke<null>("logout", { serverBaseUrl });
export const getAvatarDataUri = () => invoke<string>("get_avatar_data_uri");
export const showProfileWindow = () => invoke<null>("show_profile_window", { view: null });
export const hideProfileWindow = () => invoke<null>("hide_profile_window");
export const resizeProfileWindow = (height: number) => invoke<null>("resize_macos_profile", { height });
// The profile window opened on its recharge view.
export const showRechargeWindow = () => invoke<null>("show_profile_window", { view: "recharge" });

// Buying and receiving credit. The top-up information and the tiers are the product server's
// own answers, handed on unchanged: null when it sent none.
export interface PayMethod {
  type: string;
  name?: string;
}
export interface TopupInfo {
  pay_methods?: PayMethod[];
  [flag: string]: unknown;
}
export interface RechargeTier {
  usd: number;
  bonus_pct: number;
}
export interface RechargeTiers {
  credits_per_dollar?: number;
  tiers?: RechargeTier[];
}
export type TopupProvider = "stripe" | "creem" | "epay";
export const getTopupInfo = () => invoke<TopupInfo | null>("get_topup_info");
export const getRechargeTiers = () => invoke<RechargeTiers | null>("get_recharge_tiers");
export const quoteTopupAmount = (amount: number) => invoke<{ price: string }>("quote_topup_amount", { amount });
export const requestTopupPayment = (provider: TopupProvider, amount: number, paymentMethod: string) =>
  invoke<{ url: string }>("request_topup_payment", { provider, amount, paymentMethod });
export const claimFreeCredit = (serverBaseUrl: string) =>
  invoke<{ quotaAdded: number }>("claim_free_credit", { serverBaseUrl });
export const applyRedemption = (serverBaseUrl: string, code: string) =>
  invoke<{ quotaAdded: number }>("apply_redemption", { serverBaseUrl, code });

// The account's paid plan, with the product server's own keys.
export interface SubscriptionPlan {
  id: number;
  title: string;
  subtitle: string;
  price_amount: number;
  currency: string;
  duration_unit: string;
  duration_value: number;
}
export interface SubscriptionStatus {
  plan: string;
  end_time: number;
  auto_renew: boolean;
  current_period_end: number;
  is_recurring: boolean;
  has_allowance: boolean;
  unlimited: boolean;
  monthly_remaining: number;
  monthly_total: number;
  duration_unit: string;
  duration_value: number;
  plan_id: number;
  current_plan: SubscriptionPlan | null;
  can_change_plan: boolean;
  can_cancel_plan: boolean;
  pending_plan: string;
  pending_effective_at: number;
}
export const getSubscriptionPlans = () => invoke<SubscriptionPlan[]>("get_subscription_plans");
export const getSubscriptionStatus = () => invoke<SubscriptionStatus>("get_subscription_status");
export const createSubscriptionCheckout = (planId: number) => invoke<string>("create_subscription_checkout", { planId });
export const createSubscriptionPortal = (expectedUserId: number | null) =>
  invoke<{ url: string }>("create_subscription_portal", { billingOnly: false, expectedUserId });
export const changeSubscription = (planId: number, action: string, requestId: string, expectedUserId: number) =>
  invoke<unknown>("change_subscription", { planId, action, requestId, expectedUserId });

export interface WaitlistAnswers {
  name: string;
  job: string;
  role: string;
  useCase: string;
}
export const submitWaitlist = (serverBaseUrl: string, request: WaitlistAnswers) =>
  invoke<null>("submit_waitlist", { serverBaseUrl, request });

// What recording needs of this desktop, as get_capture_permissions answers it.
export type CapturePermissionKind = "microphone" | "screen" | "accessibility";
export type MicrophoneAuthorization = "authorized" | "notDetermined" | "denied" | "restricted" | "unavailable";
export interface CapturePermissions {
  microphone: MicrophoneAuthorization;
  screenGranted: boolean;
  accessibilityGranted: boolean;
}
export const getCapturePermissions = () => invoke<CapturePermissions>("get_capture_permissions");
export const requestCapturePermission = (kind: CapturePermissionKind) =>
  invoke<CapturePermissions>("request_capture_permission", { kind });
export const openCapturePermissionSettings = (kind: CapturePermissionKind) =>
  invoke<null>("open_capture_permission_settings", { kind });
export const restartForCapturePermissions = () => invoke<null>("restart_for_capture_permissions");

// Where this copy runs from, for updates.
export type UpdateInstallLocation = "ready" | "installedCopy" | "installFirst";
export const getUpdateInstallLocation = () => invoke<UpdateInstallLocation>("get_update_install_location");
export const openInstalledQuorvil = () => invoke<null>("open_installed_quorvil");

// Handing to-dos of a meeting to a desktop agent app. The records mirror src/handoff:
// HandoffSelection (handoff_selection.h), the preview (handoff_preparation.cpp), the prepared
// package (handoff_package.cpp) and a destination's status (handoff_destinations.cpp).
export interface HandoffSelection {
  sessionId: string;
  includeSummary: boolean;
  todoIds: string[];
  includeEvidence: boolean;
  fileIds: string[];
  includeScreenshots: boolean;
}
export interface HandoffFile {
  id: string;
  name: string;
  sourcePath: string;
  available: boolean;
}
export interface HandoffPreview {
  reviewToken: string;
  brief: string;
  files: HandoffFile[];
  warnings: string[];
  taskWarnings: Record<string, string[]>;
  screenshotCount: number;
}
export interface PreparedHandoff {
  handoffId: string;
  directory: string;
  briefPath: string;
  phase: "prepared";
}
export type HandoffDestinationId = "chatgpt" | "claude";
export interface HandoffDestination {
  id: HandoffDestinationId;
  available: boolean;
  reason: "notInstalled" | "differentApp" | null;
}
// Each answers its value or rejects with the native text.
export const previewAgentHandoff = (selection: HandoffSelection) =>
  invoke<HandoffPreview>("preview_agent_handoff", { selection });
// Writes the package the preview with `reviewToken` showed, or refuses when anything changed.
export const prepareAgentHandoff = (selection: HandoffSelection, reviewToken: string) =>
  invoke<PreparedHandoff>("prepare_agent_handoff", { selection, reviewToken });
export const getAgentHandoffAvailability = () => invoke<HandoffDestination[]>("get_agent_handoff_availability");
// "folder" shows the package in the file manager; an agent id starts a task on it in that app.
export const openAgentHandoff = (sessionId: string, handoffId: string, destination: HandoffDestinationId | "folder") =>
  invoke<null>("open_agent_handoff", { sessionId, handoffId, destination });
