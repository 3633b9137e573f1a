import { BookProvider } from "../book/BookContext";
import { App } from "./App";
import { Toasts } from "./Toasts";

/** The whole page: the open book around the application, and the notices over it. */
export function Root() {
  return (
    <BookProvider>
      <App />
      <Toasts />
    </BookProvider>
  );
}
