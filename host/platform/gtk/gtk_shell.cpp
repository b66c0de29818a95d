/*
 * Runs the desktop shell on GTK and WebKit: one application object, one web context with its own
 * data and cache directories, the page windows, a custom URL scheme answered by a single handler,
 * and a menu bar. registerScheme, addInitScript and setMenu only store or register their settings;
 * the menu itself is built when the application activates, just before the start callback given to
 * run. Page calls go to the handler from setCallHandler, and post queues work onto the GLib main
 * loop, which also delays deleting closed windows.
 */
#include "gtk_shell.h"

#include "gtk_window.h"

#include <algorithm>
#include <stdexcept>

namespace tulvar::platform::gtk {
namespace {

struct PostedTask {
  std::function<void()> task;
};

gboolean runPosted(gpointer data) {
  // Takes back the heap task handed over in post, so it is freed once it has run.
  std::unique_ptr<PostedTask> posted(static_cast<PostedTask*>(data));
  posted->task();
  // One-shot: the idle source is removed after a single run.
  return G_SOURCE_REMOVE;
}

// Menu actions: custom items report their id; standard items act on the focused web view.
struct MenuContext {
  // The context keeps pointers to the shell's own members, so its actions read the current
  // callback and about details when they fire.
  GtkShell* shell;
  std::function<void(const std::string&)>* onItem;
  AboutInfo* about;
};

const char* editingCommand(MenuItem::Kind kind) {
  switch (kind) {
    case MenuItem::Kind::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case MenuItem::Kind::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case MenuItem::Kind::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case MenuItem::Kind::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case MenuItem::Kind::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case MenuItem::Kind::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    // Only the six editing kinds map to WebKit commands; any other kind gives null and the
    // activation falls through to the window actions.
    default: return nullptr;
  }
}

const char* standardLabel(MenuItem::Kind kind) {
  switch (kind) {
    case MenuItem::Kind::Quit: return "Quit";
    case MenuItem::Kind::Undo: return "Undo";
    case MenuItem::Kind::Redo: return "Redo";
    case MenuItem::Kind::Cut: return "Cut";
    case MenuItem::Kind::Copy: return "Copy";
    case MenuItem::Kind::Paste: return "Paste";
    case MenuItem::Kind::SelectAll: return "Select All";
    case MenuItem::Kind::Minimize: return "Minimize";
    case MenuItem::Kind::Maximize: return "Maximize";
    case MenuItem::Kind::CloseWindow: return "Close Window";
    // About has no fixed label here; buildMenu uses the item's own text for it.
    default: return "";
  }
}

const char* standardAction(MenuItem::Kind kind) {
  switch (kind) {
    case MenuItem::Kind::About: return "std-about";
    case MenuItem::Kind::Quit: return "std-quit";
    case MenuItem::Kind::Undo: return "std-undo";
    case MenuItem::Kind::Redo: return "std-redo";
    case MenuItem::Kind::Cut: return "std-cut";
    case MenuItem::Kind::Copy: return "std-copy";
    case MenuItem::Kind::Paste: return "std-paste";
    case MenuItem::Kind::SelectAll: return "std-select-all";
    case MenuItem::Kind::Minimize: return "std-minimize";
    case MenuItem::Kind::Maximize: return "std-maximize";
    case MenuItem::Kind::CloseWindow: return "std-close";
    // Custom and Separator have no standard action; buildMenu handles both before asking for one.
    default: return nullptr;
  }
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : options_(std::move(options)) {
  // No single-instance lock: every start opens its own window.
  app_ = GObjectPtr<GtkApplication>(gtk_application_new(options_.applicationId.c_str(), G_APPLICATION_NON_UNIQUE));

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", options_.dataDir.c_str(),
                                                                   "base-cache-directory", options_.cacheDir.c_str(), nullptr);
  // The context takes its own reference to the data manager, so the local one is dropped at once.
  context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data));
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    // Automation also needs the session hook that names the application and hands the session a
    // web view.
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
}

// The windows are destroyed first, while the context and application they were built on are still
// held.
GtkShell::~GtkShell() { windows_.clear(); }

bool GtkShell::isOwnDocument(std::string_view url) const {
  const std::string prefix = options_.origin + "/";
  return url.starts_with(prefix) || url == options_.origin;
}

void GtkShell::registerScheme(std::string scheme, std::function<SchemeResponse(std::string_view url)> handler) {
  // Only one handler is kept; a second registration replaces it for every scheme already
  // registered.
  schemeHandler_ = std::move(handler);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // Secure, so the page is a secure context; CORS-enabled, so it may call the ERP server on
  // another origin with fetch and XHR.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkShell::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  SchemeResponse answer;
  try {
    // A throwing handler fails only this request, with the exception text as its error.
    answer = shell->schemeHandler_(webkit_uri_scheme_request_get_uri(request));
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap and the GBytes frees it when its last reference goes, so the data
  // stays valid while WebKit reads the stream.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The stream and response hold the references they need, so the local ones are released here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void GtkShell::addInitScript(std::string script, ScriptScope scope, ScriptWorld world) {
  // Scripts are kept in the order they were added.
  scripts_.push_back({std::move(script), scope, world});
}

void GtkShell::setMenu(std::vector<Submenu> menus, AboutInfo about, std::function<void(const std::string& id)> onItem) {
  menus_ = std::move(menus);
  about_ = std::move(about);
  // Only stored; nothing changes on screen until buildMenu runs at activation.
  onMenuItem_ = std::move(onItem);
}

void GtkShell::buildMenu() {
  GApplication* gapp = G_APPLICATION(app_.get());
  // One context serves all actions; it is owned by the application object and deleted with that
  // object's data.
  auto* ctx = new MenuContext{this, &onMenuItem_, &about_};
  g_object_set_data_full(G_OBJECT(gapp), "tulvar-menu", ctx, [](gpointer p) { delete static_cast<MenuContext*>(p); });

  // Custom items share one action whose parameter is the item id.
  GSimpleAction* custom = g_simple_action_new("menu-item", G_VARIANT_TYPE_STRING);
  g_signal_connect(custom, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                     auto* c = static_cast<MenuContext*>(data);
                     std::string id = g_variant_get_string(parameter, nullptr);
                     // The callback is checked at activation time, so a menu set without a handler
                     // ignores custom items.
                     if (*c->onItem) (*c->onItem)(id);
                   }),
                   ctx);
  g_action_map_add_action(G_ACTION_MAP(gapp), G_ACTION(custom));
  g_object_unref(custom);

  const MenuItem::Kind standard[] = {MenuItem::Kind::About,    MenuItem::Kind::Quit,       MenuItem::Kind::Undo,
                                     MenuItem::Kind::Redo,     MenuItem::Kind::Cut,        MenuItem::Kind::Copy,
                                     MenuItem::Kind::Paste,    MenuItem::Kind::SelectAll,  MenuItem::Kind::Minimize,
                                     MenuItem::Kind::Maximize, MenuItem::Kind::CloseWindow};
  for (MenuItem::Kind kind : standard) {
    GSimpleAction* action = g_simple_action_new(standardAction(kind), nullptr);
    // The kind is stored on the action itself, so one shared callback can tell the standard
    // actions apart.
    g_object_set_data(G_OBJECT(action), "kind", GINT_TO_POINTER(static_cast<int>(kind)));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer data) {
                       auto* c = static_cast<MenuContext*>(data);
                       auto kind = static_cast<MenuItem::Kind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(a), "kind")));
                       GtkWindow* active = gtk_application_get_active_window(c->shell->application());
                       GtkWebWindow* target = nullptr;
                       for (Window* w : c->shell->windows()) {
                         auto* gw = static_cast<GtkWebWindow*>(w);
                         // Picks the shell's window whose widget is the active GTK window; if none
                         // matches, editing commands do nothing.
                         if (GTK_WINDOW(gw->widget()) == active) target = gw;
                       }
                       if (kind == MenuItem::Kind::About) {
                         gtk_show_about_dialog(active, "program-name", c->about->productName.c_str(), "version",
                                               c->about->version.c_str(), "comments", c->about->comments.c_str(), "copyright",
                                               c->about->copyright.c_str(), "website", c->about->website.c_str(), nullptr);
                       } else if (kind == MenuItem::Kind::Quit) {
                         c->shell->quit(0);
                       } else if (const char* command = editingCommand(kind)) {
                         if (target) webkit_web_view_execute_editing_command(target->view(), command);
                       } else if (kind == MenuItem::Kind::Minimize && active) {
                         gtk_window_iconify(active);
                       } else if (kind == MenuItem::Kind::Maximize && active) {
                         if (gtk_window_is_maximized(active))
                           gtk_window_unmaximize(active);
                         else
                           gtk_window_maximize(active);
                       } else if (kind == MenuItem::Kind::CloseWindow && active) {
                         gtk_window_close(active);
                       }
                     }),
                     ctx);
    g_action_map_add_action(G_ACTION_MAP(gapp), G_ACTION(action));
    g_object_unref(action);
  }

  GMenu* bar = g_menu_new();
  for (const Submenu& sub : menus_) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const MenuItem& item : sub.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        // A separator closes the current section; empty sections are not appended, so a leading,
        // trailing or doubled separator adds no empty group: Undo, Separator, Separator, Cut gives
        // two sections.
        flush();
      } else if (item.kind == MenuItem::Kind::Custom) {
        GMenuItem* entry = g_menu_item_new(item.text.c_str(), nullptr);
        g_menu_item_set_action_and_target_value(entry, "app.menu-item", g_variant_new_string(item.id.c_str()));
        g_menu_append_item(section, entry);
        g_object_unref(entry);
      } else {
        // About keeps the item's text; the other standard kinds get fixed labels.
        const std::string label = item.kind == MenuItem::Kind::About ? item.text : standardLabel(item.kind);
        const std::string action = std::string("app.") + standardAction(item.kind);
        g_menu_append(section, label.c_str(), action.c_str());
      }
    }
    flush();
    // flush always leaves a fresh empty section behind, released here unused.
    g_object_unref(section);
    g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(app_.get(), G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void GtkShell::setCallHandler(std::function<void(PageCall)> handler) { callHandler_ = std::move(handler); }

void GtkShell::deliverCall(PageCall call) {
  if (callHandler_) {
    callHandler_(std::move(call));
  } else {
    // Calls arriving before a handler is set are answered with a failure instead of being dropped.
    call.reply(bridge::Outcome::fail("The host is not ready for commands."));
  }
}

Window& GtkShell::createWindow(const WindowSpec& spec) {
  // Labels are unique; a second window with the same label throws before any widget is made.
  if (window(spec.label)) throw std::logic_error("a window labelled " + spec.label + " already exists");
  windows_.push_back(std::make_unique<GtkWebWindow>(*this, spec));
  return *windows_.back();
}

Window* GtkShell::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Window*> GtkShell::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

GtkWidget* GtkShell::activeWindowWidget() const {
  GtkWindow* active = gtk_application_get_active_window(app_.get());
  return active ? GTK_WIDGET(active) : nullptr;
}

void GtkShell::windowClosed(GtkWebWindow* closed) {
  // Destroyed from its own signal: let GTK finish with the widget before the object goes.
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == closed; });
  if (it == windows_.end()) return;
  // Ownership leaves the list now, so the shell stops reporting the window, but deletion waits for
  // a later main-loop turn.
  auto* owned = it->release();
  windows_.erase(it);
  post([owned] { delete owned; });
}

void GtkShell::openExternal(const std::string& url) {
  if (options_.openExternal) options_.openExternal(url);
}

void GtkShell::post(std::function<void()> task) {
  // No destroy notify: runPosted frees the task itself when it runs.
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new PostedTask{std::move(task)}, nullptr);
}

int GtkShell::run(std::function<void()> onStart) {
  onStart_ = std::move(onStart);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     // The menu is built here, after setMenu had its chance and before onStart
                     // opens windows.
                     shell->buildMenu();
                     if (shell->onStart_) shell->onStart_();
                   }),
                   this);
  // Only a program name is passed, so GApplication sees none of the process's command-line
  // arguments.
  char* argv[] = {const_cast<char*>("tulvar-desktop"), nullptr};
  int status = g_application_run(G_APPLICATION(app_.get()), 1, argv);
  // A nonzero code given to quit wins over the status g_application_run returns.
  return exitCode_ != 0 ? exitCode_ : status;
}

void GtkShell::quit(int code) {
  exitCode_ = code;
  g_application_quit(G_APPLICATION(app_.get()));
}

void GtkShell::onAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tulvar-desktop");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

WebKitWebView* GtkShell::onCreateWebView(WebKitAutomationSession* /*session*/, gpointer self) {
  // The automation session drives the main window; it is made before the session starts.
  auto* shell = static_cast<GtkShell*>(self);
  // With no window yet there is no view to give the session.
  if (shell->windows_.empty()) return nullptr;
  return static_cast<GtkWebWindow*>(shell->windows_.front().get())->view();
}

}  // namespace tulvar::platform::gtk
