// The settings window's speech section: the language meetings are transcribed in, the speech
// service and mode, what the runtime check probes (the QWEN_API_KEY variable, the agent server
// on its default address, ffmpeg) and, apart from it, what the provider key file holds. Both
// answer only whether a key is there, never the key.
import { useCallback, useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { invoke } from "../ipc/bridge";

// `AsrTranscriptionSettings` (settings/settings_types.h) in its wire form.
interface SpeechSettingsRecord {
  provider: string;
  tier: string;
  cloudSttMode: string;
  primaryLanguage: string;
  audioChunkDuration: number;
  useCustomAudioCapture: boolean;
  [key: string]: unknown;
}

const PROVIDERS = ["deepgram", "openai", "volcengine", "alicloud", "speechmatics-realtime", "elevenlabs"];
const MODES: [string, string][] = [
  ["realtime", "modeRealtime"],
  ["batch", "modeBatch"],
  ["realtime+batch", "modeBoth"],
];

interface RuntimeReport {
  opencodeUrl: string;
  opencodeReachable: boolean;
  qwenKeyConfigured: boolean;
  captureSource: string;
  ffmpegAvailable: boolean;
}

// The answer of `check_key_file` (settings/key_file_status.h).
interface KeyFileStatus {
  path: string | null;
  error: string | null;
  modelKeyConfigured: boolean;
  speechKeyConfigured: boolean;
}

// The speech languages the native side accepts, by their wire names.
export const MEETING_LANGUAGES = ["auto", "en", "zh-cn", "es", "fr", "de", "ko", "ja", "ru", "pt-br", "zh-hk", "it", "id"];

function Status({ label, good, text, testId }: { label: string; good: boolean; text: string; testId?: string }) {
  return (
    <div className="row" data-testid={testId}>
      <span className="row-label">{label}</span>
      <span className={good ? "status good" : "status missing"}>{text}</span>
    </div>
  );
}

function KeyFileReport({ status, t }: { status: KeyFileStatus; t: (path: string, values?: Record<string, string>) => string }) {
  const where = status.path === null ? t("keyFileNone") : status.path;
  return (
    <div className="key-file-report" data-testid="key-file-report">
      <div className="row">
        <span className="row-label">{t("keyFile")}</span>
        <span className="key-file-path">{where}</span>
      </div>
      {status.error !== null ? (
        <p className="error" role="alert">
          {t("keyFileFailed", { error: status.error })}
        </p>
      ) : null}
      <Status
        label={t("keyFileModelKey")}
        good={status.modelKeyConfigured}
        text={t(status.modelKeyConfigured ? "configured" : "missing")}
      />
      <Status
        label={t("keyFileSpeechKey")}
        good={status.speechKeyConfigured}
        text={t(status.speechKeyConfigured ? "configured" : "missing")}
      />
    </div>
  );
}

// What records the meeting and how the screen recorder transcribes it.
function RecordingChoices({
  speech,
  change,
  t,
}: {
  speech: SpeechSettingsRecord;
  change: (values: Partial<SpeechSettingsRecord>) => Promise<void>;
  t: (path: string) => string;
}) {
  const [chunk, setChunk] = useState(String(speech.audioChunkDuration ?? 0));
  const recorder = !speech.useCustomAudioCapture;
  const storeChunk = () => {
    const seconds = Number(chunk);
    if (Number.isFinite(seconds) && seconds >= 0 && seconds !== speech.audioChunkDuration) {
      void change({ audioChunkDuration: seconds });
    } else {
      setChunk(String(speech.audioChunkDuration ?? 0));
    }
  };
  return (
    <div className="recording-choices">
      <label className="row">
        <span>
          <span className="row-label">{t("capture")}</span>
          <span className="row-hint">{t("captureHint")}</span>
        </span>
        <select
          data-testid="speech-capture-select"
          value={recorder ? "recorder" : "own"}
          onChange={(e) => void change({ useCustomAudioCapture: e.target.value === "own" })}
        >
          <option value="own">{t("captureOwn")}</option>
          <option value="recorder">{t("captureRecorder")}</option>
        </select>
      </label>
      {recorder ? (
        <>
          <label className="row">
            <span className="row-label">{t("provider")}</span>
            <select data-testid="speech-provider-select" value={speech.provider} onChange={(e) => void change({ provider: e.target.value })}>
              {PROVIDERS.map((provider) => (
                <option key={provider} value={provider}>
                  {provider}
                </option>
              ))}
            </select>
          </label>
          <label className="row">
            <span className="row-label">{t("tier")}</span>
            <select data-testid="speech-tier-select" value={speech.tier} onChange={(e) => void change({ tier: e.target.value })}>
              <option value="quality">{t("tierQuality")}</option>
              <option value="cost">{t("tierCost")}</option>
            </select>
          </label>
          <label className="row">
            <span className="row-label">{t("mode")}</span>
            <select
              data-testid="speech-mode-select"
              value={speech.cloudSttMode}
              onChange={(e) => void change({ cloudSttMode: e.target.value })}
            >
              {MODES.map(([mode, label]) => (
                <option key={mode} value={mode}>
                  {t(label)}
                </option>
              ))}
            </select>
          </label>
          <label className="row">
            <span className="row-label">{t("chunk")}</span>
            <input
              data-testid="speech-chunk-input"
              type="number"
              min="0"
              step="0.5"
              value={chunk}
              onChange={(e) => setChunk(e.target.value)}
              onBlur={storeChunk}
            />
          </label>
        </>
      ) : null}
    </div>
  );
}

export function SpeechSettings({ language }: { language: string | null }) {
  const [speech, setSpeech] = useState<SpeechSettingsRecord | null>(null);
  const [runtime, setRuntime] = useState<RuntimeReport | null>(null);
  const [keyFile, setKeyFile] = useState<KeyFileStatus | null>(null);
  const t = (path: string, values?: Record<string, string>) => translate(language, `settings.speech.${path}`, values);

  const load = useCallback(async () => {
    const record = await attempt(() => invoke<SpeechSettingsRecord>("get_asr_transcription_settings"));
    if (record) setSpeech(record);
    const report = await attempt(() => invoke<RuntimeReport>("check_runtime"));
    if (report) setRuntime(report);
    const held = await attempt(() => invoke<KeyFileStatus>("check_key_file"));
    if (held) setKeyFile(held);
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // Each change is stored whole; a refused one leaves the section as it was, its text on screen.
  const change = async (values: Partial<SpeechSettingsRecord>) => {
    if (!speech) return;
    const next = { ...speech, ...values };
    const saved = await attempt(() => invoke("set_asr_transcription_settings", { settings: next }));
    if (saved !== undefined) setSpeech(next);
  };
  const setMeetingLanguage = (primaryLanguage: string) => change({ primaryLanguage });

  return (
    <section className="speech-settings">
      <h2>{t("title")}</h2>
      <label className="row">
        <span>
          <span className="row-label">{t("meetingLanguage")}</span>
          <span className="row-hint">{t("meetingLanguageHint")}</span>
        </span>
        <select
          data-testid="meeting-language-select"
          value={speech?.primaryLanguage ?? ""}
          disabled={!speech}
          onChange={(e) => void setMeetingLanguage(e.target.value)}
        >
          {MEETING_LANGUAGES.map((code) => (
            <option key={code} value={code}>
              {code === "auto" ? t("automatic") : code}
            </option>
          ))}
        </select>
      </label>
      {speech ? <RecordingChoices speech={speech} change={change} t={t} /> : null}
      {speech ? (
        <div className="row">
          <span className="row-label">{t("service")}</span>
          <span className="speech-service">{t("serviceValue", { provider: speech.provider, mode: speech.cloudSttMode })}</span>
        </div>
      ) : null}
      {runtime ? (
        <div className="runtime-report">
          <Status label={t("modelKey")} good={runtime.qwenKeyConfigured} text={t(runtime.qwenKeyConfigured ? "set" : "notSet")} />
          <Status
            label={t("agentServer", { url: runtime.opencodeUrl })}
            good={runtime.opencodeReachable}
            text={t(runtime.opencodeReachable ? "reachable" : "unreachable")}
          />
          <Status label={t("ffmpeg")} good={runtime.ffmpegAvailable} text={t(runtime.ffmpegAvailable ? "available" : "missing")} />
        </div>
      ) : null}
      {keyFile ? <KeyFileReport status={keyFile} t={t} /> : null}
    </section>
  );
}
