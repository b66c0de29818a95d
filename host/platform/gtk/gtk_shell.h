#pragma once

#include "../shell.h"
#include "gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tulvar::platform::gtk {

struct ShellOptions {
  std::string applicationId;                                 // bundle identifier
  std::string scheme;                                        // private scheme, "tulvar"
  std::string origin;                                        // "tulvar://app"
  std::filesystem::path dataDir;                             // web-view storage (local storage, IndexedDB)
  std::filesystem::path cacheDir;                            // web-view caches
  bool automation = false;                                   // let WebKit's WebDriver drive the main window
  std::function<void(const std::string& url)> openExternal;  // remote pages' new-window links
  bool rawEchoChannel = false;                               // benchmarks only: a "rawEcho" channel answering null
};

class GtkWebWindow;

// GTK 3 + WebKitGTK implementation of the shell: one GtkApplication, one web context shared by
// all windows, one web view per window.
class GtkShell : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;

  void registerScheme(std::string scheme, std::function<SchemeResponse(std::string_view url)> handler) override;
  void addInitScript(std::string script, ScriptScope scope, ScriptWorld world = ScriptWorld::Page) override;
  void setMenu(std::vector<Submenu> menus, AboutInfo about, std::function<void(const std::string& id)> onItem) override;
  void setCallHandler(std::function<void(PageCall)> handler) override;

  Window& createWindow(const WindowSpec& spec) override;
  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;

  void post(std::function<void()> task) override;
  int run(std::function<void()> onStart) override;
  void quit(int code) override;

  // Used by the windows.
  [[nodiscard]] bool isOwnDocument(std::string_view url) const;
  // URL pattern matching every document served from the host's scheme.
  [[nodiscard]] std::string ownPattern() const { return options_.origin + "/*"; }
  void deliverCall(PageCall call);
  void windowClosed(GtkWebWindow* window);
  void openExternal(const std::string& url);
  [[nodiscard]] WebKitWebContext* context() const { return context_.get(); }
  [[nodiscard]] GtkApplication* application() const { return app_.get(); }
  [[nodiscard]] bool automation() const { return options_.automation; }
  [[nodiscard]] bool rawEchoChannel() const { return options_.rawEchoChannel; }
  [[nodiscard]] GtkWidget* activeWindowWidget() const;

  struct Script {
    std::string source;
    ScriptScope scope;
    ScriptWorld world;
  };
  [[nodiscard]] const std::vector<Script>& scripts() const { return scripts_; }

 private:
  void buildMenu();
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession* session, gpointer self);

  ShellOptions options_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<GtkWebWindow>> windows_;
  std::vector<Script> scripts_;
  std::function<SchemeResponse(std::string_view)> schemeHandler_;
  std::function<void(PageCall)> callHandler_;
  std::vector<Submenu> menus_;
  AboutInfo about_;
  std::function<void(const std::string&)> onMenuItem_;
  std::function<void()> onStart_;
  int exitCode_ = 0;
};

}  // namespace tulvar::platform::gtk
