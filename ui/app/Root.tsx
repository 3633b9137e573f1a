import { BookProvider } from "../book/BookContext";
import { App } from "./App";
import { BookErrorBoundary } from "./ErrorBoundary";
import { Toasts } from "../platform/Toasts";

/**
 * The whole page: the open book around the application, and the notices over it. The book sits
 * above the error boundary, so a failure in the frame keeps the book's texts and writes them.
 */
export function Root() {
  return (
    <BookProvider>
      <BookErrorBoundary>
        <App />
      </BookErrorBoundary>
      <Toasts />
    </BookProvider>
  );
}
