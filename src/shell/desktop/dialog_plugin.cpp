/*
 * Turns the page's dialog commands into GTK file choosers and message dialogs that are shown
 * without blocking. Each handler reads and checks its arguments first, and answers at once with
 * the first argument error. Otherwise it builds the dialog, puts the responder in a heap-allocated
 * pending record passed as the signal's user data, and returns. The response callback takes
 * ownership of that record, releases the dialog and calls the responder, so the page's answer
 * comes from the dialog's response rather than from handle.
 */
#include "shell/desktop/dialog_plugin.hpp"

#include <filesystem>
#include <memory>

#include "shell/desktop/plugin_args.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// GTK's patterns are case-sensitive; "*.png" should also find "COVER.PNG".
std::string case_insensitive_pattern(const std::string& extension) {
  // Each letter becomes a two-case bracket, so "png" gives "*.[pP][nN][gG]"; the characters *, ?,
  // [ and ] each go into a bracket of their own, and everything else is copied as it is.
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

struct PendingChooser {
  Responder respond;
  bool multiple = false;
};

// The pending record is deleted when this returns, and the chooser's reference is dropped after
// answering. Any response but Accept, such as cancelling, answers null; an accepted single choice
// with no filename also stays null.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple mode answers an array of the chosen paths, in the order the chooser lists them.
    if (pending->multiple) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = files; item != nullptr; item = item->next) {
        answer.push_back(static_cast<const char*>(item->data));
      }
      g_slist_free_full(files, g_free);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      answer = file;
      g_free(file);
    }
  }
  pending->respond(Reply::of_value(std::move(answer)));
  g_object_unref(dialog);
}

struct PendingMessage {
  Responder respond;
  bool ask = false;
};

// The dialog is destroyed before the answer goes out. A question answers true only for the Yes
// response and false for any other, while a plain message answers null.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingMessage> pending(static_cast<PendingMessage*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->respond(Reply::of_value(pending->ask ? Json(response == GTK_RESPONSE_YES) : Json(nullptr)));
}

// The command name given to argument reading, which is the same for open and save.
std::string_view command_name(bool save) { return save ? "save" : "open"; }

// A button label as the page gives it, with its first letter as the keyboard mnemonic (as
// GTK's own "_OK" and "_Cancel" have); underscores of the text itself stay underscores.
std::string mnemonic_label(const std::string& label) {
  // The leading underscore marks the first letter as the mnemonic, and each underscore in the text
  // is doubled, so "my_file" becomes "_my__file".
  std::string escaped = "_";
  for (char c : label) {
    escaped += c;
    if (c == '_') escaped += '_';
  }
  return escaped;
}

}  // namespace

// The default branch answers with an error, so a command that is not a dialog command still gets a
// reply.
void DialogPlugin::handle(PluginCommand command, const Json& args, Responder respond) {
  switch (command) {
    case PluginCommand::dialog_open:
      return choose_file(false, args, std::move(respond));
    case PluginCommand::dialog_save:
      return choose_file(true, args, std::move(respond));
    case PluginCommand::dialog_message:
      return show_message(false, args, std::move(respond));
    case PluginCommand::dialog_ask:
      return show_message(true, args, std::move(respond));
    default:
      respond(Reply::of_error("not a dialog command"));
  }
}

// Arguments are read in order, and the first bad one ends the call with its error before any
// dialog exists.
void DialogPlugin::choose_file(bool save, const Json& args, Responder respond) {
  const std::string_view name = command_name(save);
  auto title = arg::read_key<arg::OptionalText>(args, name, "title");
  if (!title) return respond(Reply::of_error(title.error()));
  auto default_path = arg::read_key<arg::OptionalText>(args, name, "defaultPath");
  if (!default_path) return respond(Reply::of_error(default_path.error()));
  auto directory = read_optional_flag(args, name, "directory", false);
  if (!directory) return respond(Reply::of_error(directory.error()));
  auto multiple = read_optional_flag(args, name, "multiple", false);
  if (!multiple) return respond(Reply::of_error(multiple.error()));
  auto filters = read_file_filters(args, name);
  if (!filters) return respond(Reply::of_error(filters.error()));

  // Save takes precedence over the directory flag, which only turns an open into a folder choice.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : *directory        ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title->value_or("").c_str(), parent_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Multiple selection applies only to open; save always yields a single path.
  gtk_file_chooser_set_select_multiple(chooser, !save && *multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  for (const auto& filter : *filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // A lone "*" is passed through unbracketed, so it keeps matching every name.
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }

  // An empty defaultPath is ignored. Filesystem errors land in ec and read as false, so an
  // unreadable path falls through to the next case.
  if (default_path->has_value() && !(*default_path)->empty()) {
    std::error_code ec;
    const fs::path path = **default_path;
    if (fs::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      // For save, "/home/a/notes.txt" starts in /home/a when that folder exists, and proposes
      // "notes.txt" as the name even if no such file exists yet.
      if (fs::is_directory(path.parent_path(), ec)) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (fs::exists(path, ec)) {
      // For open, an existing file is preselected; a missing one still starts in its parent folder
      // when that folder exists.
      gtk_file_chooser_set_filename(chooser, path.c_str());
    } else if (fs::is_directory(path.parent_path(), ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
  }

  // From here the record belongs to on_chooser_response; its multiple flag is stored already
  // cleared for save.
  auto* pending = new PendingChooser{std::move(respond), !save && *multiple};
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void DialogPlugin::show_message(bool ask, const Json& args, Responder respond) {
  const std::string_view name = ask ? "ask" : "message";
  auto message = arg::read_key<arg::Text>(args, name, "message");
  if (!message) return respond(Reply::of_error(message.error()));
  auto title = arg::read_key<arg::OptionalText>(args, name, "title");
  if (!title) return respond(Reply::of_error(title.error()));
  auto kind = arg::read_key<arg::OptionalText>(args, name, "kind");
  if (!kind) return respond(Reply::of_error(kind.error()));
  // A question may name its two buttons, in the interface's language; without them GTK's
  // Yes and No stand, in the desktop's.
  auto ok_label = arg::read_key<arg::OptionalText>(args, name, "okLabel");
  if (!ok_label) return respond(Reply::of_error(ok_label.error()));
  auto cancel_label = arg::read_key<arg::OptionalText>(args, name, "cancelLabel");
  if (!cancel_label) return respond(Reply::of_error(cancel_label.error()));
  // Custom buttons are used only for a question that has both labels; with one label or none,
  // GTK's stock Yes and No stay.
  const bool labelled = ask && ok_label->has_value() && cancel_label->has_value();

  // A question is a warning unless the caller says otherwise; a plain message is information.
  GtkMessageType type = ask ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // A missing or unknown kind keeps the default type chosen above.
  if (*kind == "info") type = GTK_MESSAGE_INFO;
  if (*kind == "warning") type = GTK_MESSAGE_WARNING;
  if (*kind == "error") type = GTK_MESSAGE_ERROR;

  const GtkButtonsType buttons = labelled ? GTK_BUTTONS_NONE : ask ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", message->c_str());
  if (labelled) {
    // The cancel label maps to No and the OK label to Yes, the two responses that
    // on_message_response reads.
    gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(**cancel_label).c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), mnemonic_label(**ok_label).c_str(), GTK_RESPONSE_YES);
    // Enter, pressed without reading, must not be the irreversible answer.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  }
  // Without a title, the product name heads the dialog.
  gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(product_name_).c_str());
  // Ownership of the record passes to on_message_response.
  auto* pending = new PendingMessage{std::move(respond), ask};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace velmora
