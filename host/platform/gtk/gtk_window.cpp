/*
 * Builds one GTK window with its WebKit view and bridges the page's messages to the shell. The
 * constructor fills a per-window user content manager from the shell's scripts and the spec's init
 * scripts and registers the "tulvar" reply channel in an isolated world. It then creates the view
 * and the window and connects their signals. A script message becomes a PageCall whose reply
 * closure owns a PendingReply, and answer() turns the command's outcome into the WebKit reply and
 * frees it. Pop-up requests and window destruction go back to the shell.
 */
#include "gtk_window.h"

#include "gtk_shell.h"

namespace tulvar::platform::gtk {
namespace {

// The signal detail "::tulvar" in the constructor's connect call must match this name.
constexpr const char* kHandlerName = "tulvar";
// The isolated world of the command channel and the relay script: page scripts cannot post to
// the channel or see what the relay holds.
constexpr const char* kBridgeWorld = "tulvar-bridge";

// Keeps the WebKit reply and its JavaScript context alive until the command answers, which
// for background commands happens later and is posted back to the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// Must run exactly once per PendingReply: it releases the reply and context references taken in
// onScriptMessage and deletes the holder.
void answer(PendingReply* pending, const bridge::Outcome& outcome) {
  if (outcome.isOk()) {
    // The answer travels as JSON text and the page script parses it: WebKit's transfer of a
    // built value would not keep object keys in their order.
    const std::string json = outcome.text();
    JSCValue* value = jsc_value_new_string(pending->context, json.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, outcome.error().c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

}  // namespace

// Scripts are copied from the shell at construction, so a script added to the shell later reaches
// only windows created afterwards.
GtkWebWindow::GtkWebWindow(GtkShell& shell, const WindowSpec& spec) : shell_(shell), label_(spec.label) {
  content_ = webkit_user_content_manager_new();
  const std::string ownPattern = shell.ownPattern();
  const char* ownOnly[] = {ownPattern.c_str(), nullptr};
  for (const auto& script : shell.scripts()) {
    // Top frame only: frames (server-rendered previews, remote pages) never get our scripts.
    const char* const* allow = script.scope == ScriptScope::OwnDocuments ? ownOnly : nullptr;
    WebKitUserScript* user =
        script.world == ScriptWorld::Bridge
            ? webkit_user_script_new_for_world(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr)
            : webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, user);
    webkit_user_script_unref(user);
  }
  // Per-window scripts always run in the page world and only on the host's own documents.
  for (const auto& source : spec.initScripts) {
    WebKitUserScript* user = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ownOnly, nullptr);
    webkit_user_content_manager_add_script(content_, user);
    webkit_user_script_unref(user);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, kBridgeWorld);
  g_signal_connect(content_, "script-message-with-reply-received::tulvar", G_CALLBACK(onScriptMessage), this);
  if (shell.rawEchoChannel()) {
    // The floor a bridge call cannot beat: WebKit's own message round trip, answered with null
    // and no dispatch.
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "rawEcho", nullptr);
    g_signal_connect(content_, "script-message-with-reply-received::rawEcho",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
                       JSCValue* null = jsc_value_new_null(jsc_value_get_context(message));
                       webkit_script_message_reply_return_value(reply, null);
                       g_object_unref(null);
                       return TRUE;
                     }),
                     nullptr);
  }

  // The view widget is passed into the window's container by gtk_container_add below, which owns
  // it from then on, so the destructor releases only content_.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context(), "user-content-manager", content_,
                                       "is-controlled-by-automation", shell.automation() ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // Page script cannot open windows by itself; the remaining new-window requests arrive at
  // onCreate.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (shell.automation()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);

  window_ = gtk_application_window_new(shell.application());
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  // The zero-initialised hints leave an unset dimension at 0: minWidth 400 with minHeight 0
  // constrains only the width.
  if (spec.minWidth > 0 || spec.minHeight > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.minWidth;
    hints.min_height = spec.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), spec.decorated);
  gtk_window_set_deletable(GTK_WINDOW(window_), spec.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), spec.alwaysOnTop);
  if (spec.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Either flag alone gives the window the dialog type hint, leaving which frame buttons appear to
  // the window manager.
  if (!spec.minimizable || !spec.maximizable) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  if (spec.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (spec.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  // The load starts before the window is shown, and a hidden window still loads.
  if (spec.navigate) webkit_web_view_load_uri(view_, spec.url.c_str());
  if (spec.visible) {
    gtk_widget_show_all(window_);
    if (spec.focused) gtk_window_present(GTK_WINDOW(window_));
  }
  // The view takes focus even when the window stays hidden, so keyboard input reaches the page
  // once it is shown.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

GtkWebWindow::~GtkWebWindow() {
  if (content_) g_object_unref(content_);
}

// Empty when there is no view or the view has not loaded any URI yet.
std::string GtkWebWindow::currentUrl() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void GtkWebWindow::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void GtkWebWindow::evaluate(const std::string& script) {
  // A length of -1 means the script is NUL-terminated; with no callback, its result and any error
  // are dropped.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::focus() {
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean GtkWebWindow::onScriptMessage(WebKitUserContentManager* /*manager*/, JSCValue* message, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  auto* pending =
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  PageCall call;
  call.window = window->label_;
  call.documentUrl = window->currentUrl();
  // A non-string message leaves call.message at its default value.
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    call.message = text;
    g_free(text);
  }
  // The closure holds a raw pointer, so whoever receives the call must invoke reply exactly once.
  call.reply = [pending](const bridge::Outcome& outcome) { answer(pending, outcome); };
  window->shell_.deliverCall(std::move(call));
  // TRUE tells WebKit that a reply will be given, possibly later through answer().
  return TRUE;
}

GtkWidget* GtkWebWindow::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // The host opens no pop-up windows. The application's own pages handle their links in the
  // injected script; a remote page's new-window link goes to the system browser instead.
  const char* current = webkit_web_view_get_uri(view);
  // A user's click on a target=_blank link in a remote page goes to openExternal. The same request
  // from script without a gesture, or any request from a tulvar document, is dropped, and
  // returning null lets WebKit create no view.
  if (current && !window->shell_.isOwnDocument(current) && webkit_navigation_action_is_user_gesture(action)) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (const char* uri = webkit_uri_request_get_uri(request)) window->shell_.openExternal(uri);
  }
  return nullptr;
}

void GtkWebWindow::onDestroy(GtkWidget* /*widget*/, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // Cleared before the shell is told, so widget() no longer returns the widget being destroyed.
  window->window_ = nullptr;
  window->shell_.windowClosed(window);
}

}  // namespace tulvar::platform::gtk
