// The summary template commands as the views call them, and the shapes they answer.
import { invoke } from "../../ipc/bridge";

export type TemplateSource = "editable" | "byTopic" | "blank";

export interface CustomTemplate {
  id: string;
  name: string;
  source: TemplateSource;
  named_file?: boolean;
}

// `selected` is "editable", "byTopic" or a custom template's id.
export interface SummaryTemplates {
  selected: string;
  custom: CustomTemplate[];
}

export interface RecordingSummaryTemplates {
  selected: string;
  custom: CustomTemplate[];
  canSelectBeforeSummary: boolean;
  selectedName?: string;
}

export const SUMMARY_TEMPLATE_LOCKED_EVENT = "meeting:summary-template-locked";

export const getSummaryTemplates = () => invoke<SummaryTemplates>("get_summary_templates");
export const setSummaryTemplate = (id: string) => invoke<null>("set_summary_template", { id });
export const openSummaryTemplate = () => invoke<string>("open_summary_template");
export const getSummaryTemplateActionItems = () => invoke<boolean>("get_summary_template_action_items");
export const setSummaryTemplateActionItems = (value: boolean) =>
  invoke<null>("set_summary_template_action_items", { value });
export const createSummaryTemplate = (name: string, source: TemplateSource) =>
  invoke<{ templates: SummaryTemplates; editorOpened: boolean }>("create_summary_template", { name, source });
export const getRecordingSummaryTemplates = (sessionId: string) =>
  invoke<RecordingSummaryTemplates>("get_recording_summary_templates", { sessionId });
export const setRecordingSummaryTemplate = (sessionId: string, id: string) =>
  invoke<null>("set_recording_summary_template", { sessionId, id });
