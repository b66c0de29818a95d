/*
 * Provides the GTK desktop services for message dialogs, for opening URLs and paths, and for
 * folder locations. GtkDialogs builds a modal dialog over the shell's active window, adds its
 * buttons, and hands the one "response" signal to a boxed callback that reports the result and
 * destroys the dialog, so neither method blocks. XdgOpener starts xdg-open asynchronously and
 * reports only whether it could be started. XdgFolders joins GLib's XDG base directories with the
 * bundle identifier.
 */
#include "gtk_system.h"

#include <gtk/gtk.h>

namespace tulvar::platform::gtk {
namespace {

// The three dialog kinds map one to one; the trailing return covers any value outside the
// enumerators.
GtkMessageType messageType(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning: return GTK_MESSAGE_WARNING;
    case DialogKind::Error: return GTK_MESSAGE_ERROR;
    case DialogKind::Info: return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_INFO;
}

// With no active window the dialog gets no transient parent. The "%s" format keeps a percent sign
// in the text from being read as a conversion.
GtkWidget* newDialog(GtkShell& shell, const std::string& title, const std::string& text, DialogKind kind) {
  GtkWidget* parent = shell.activeWindowWidget();
  GtkWidget* dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, messageType(kind),
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}

// Calls `done` once with the response and destroys the dialog.
template <class Done>
void onResponse(GtkWidget* dialog, Done done) {
  // The callable moves to the heap because the signal fires after this call returns; the destroy
  // notify deletes it when the handler is disconnected, which happens once the dialog is
  // destroyed.
  auto* boxed = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* fn = static_cast<Done*>(data);
        (*fn)(response);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      boxed, [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, G_CONNECT_DEFAULT);
}

std::optional<std::string> spawnOpener(const std::string& target) {
  // Arguments as separate words, no shell: the URL cannot become a command.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
  GError* error = nullptr;
  // Success here means only that xdg-open was started; its exit status, and whether it managed to
  // open the target, are never seen.
  if (!g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                     nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "could not start xdg-open";
    if (error) g_error_free(error);
    return message;
  }
  return std::nullopt;
}

}  // namespace

void GtkDialogs::message(const std::string& title, const std::string& text, DialogKind kind, std::function<void()> done) {
  GtkWidget* dialog = newDialog(shell_, title, text, kind);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  // An empty done is allowed; the response then only closes the dialog.
  onResponse(dialog, [done = std::move(done)](gint) {
    if (done) done();
  });
  gtk_widget_show_all(dialog);
}

void GtkDialogs::ask(const std::string& title, const std::string& text, const std::string& yesLabel, const std::string& noLabel,
                     DialogKind kind, std::function<void(bool)> done) {
  GtkWidget* dialog = newDialog(shell_, title, text, kind);
  gtk_dialog_add_button(GTK_DIALOG(dialog), noLabel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), yesLabel.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter picks the yes button; the window's close button yields a delete-event response, which is
  // not GTK_RESPONSE_ACCEPT and so reports false.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Closing the dialog counts as the second button.
  onResponse(dialog, [done = std::move(done)](gint response) {
    if (done) done(response == GTK_RESPONSE_ACCEPT);
  });
  gtk_widget_show_all(dialog);
}

std::optional<std::string> XdgOpener::openUrl(const std::string& url) { return spawnOpener(url); }

std::optional<std::string> XdgOpener::openPath(const std::filesystem::path& path) { return spawnOpener(path.string()); }

std::filesystem::path XdgFolders::appData() const { return std::filesystem::path(g_get_user_data_dir()) / bundleId_; }

std::filesystem::path XdgFolders::appCache() const { return std::filesystem::path(g_get_user_cache_dir()) / bundleId_; }

std::filesystem::path XdgFolders::downloads() const {
  // A null special directory, meaning none is configured, falls back to Downloads under the home
  // folder.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::filesystem::path XdgFolders::temp() const { return g_get_tmp_dir(); }

// Without a usable $XDG_RUNTIME_DIR (no login session), the application's cache folder: the
// user's own, unlike the shared temporary folder.
std::filesystem::path XdgFolders::runtime() const { return userRuntimeDir(g_getenv("XDG_RUNTIME_DIR"), appCache()); }

}  // namespace tulvar::platform::gtk
