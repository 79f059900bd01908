// Catches a view that crashed while rendering and shows what happened instead of a blank window.
import { Component, type ReactNode } from "react";
import { translate } from "../i18n/catalogs";

interface Props {
  children: ReactNode;
}

interface State {
  failure: string | null;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { failure: null };

  static getDerivedStateFromError(error: unknown): State {
    return { failure: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown) {
    console.error("view crashed", error instanceof Error ? (error.stack ?? error.message) : String(error));
  }

  render() {
    if (this.state.failure === null) return this.props.children;
    return (
      <div className="error-boundary" role="alert" data-testid="error-boundary-fallback">
        <p>{translate(null, "errors.generic", { message: this.state.failure })}</p>
        <button type="button" onClick={() => this.setState({ failure: null })}>
          {translate(null, "common.retry")}
        </button>
      </div>
    );
  }
}
