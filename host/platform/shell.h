#pragma once

#include "../bridge/outcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::platform {

// One window of the host: a native window holding one web view.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // absolute URL on the host's scheme
  int width = 800;
  int height = 600;
  int minWidth = 0;  // 0: no minimum
  int minHeight = 0;
  bool centred = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool alwaysOnTop = false;
  bool navigate = true;  // false: leave the view empty (driven by automation)
  // Scripts of this window alone, run after the shell's own in the top frame of the documents
  // served from the host's scheme.
  std::vector<std::string> initScripts;
};

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  // URL of the document now shown in the window's top frame.
  [[nodiscard]] virtual std::string currentUrl() const = 0;
  virtual void navigate(const std::string& url) = 0;
  virtual void evaluate(const std::string& script) = 0;
  virtual void focus() = 0;
};

// Menu model handed to the shell. Standard items act by themselves; custom ones report their id.
struct MenuItem {
  enum class Kind { Custom, Separator, About, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize, CloseWindow };
  Kind kind = Kind::Custom;
  std::string id;    // Custom only
  std::string text;  // Custom and About
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

struct AboutInfo {
  std::string productName;
  std::string version;
  std::string comments;
  std::string copyright;
  std::string website;
};

// A resource answer for the host's private scheme.
struct SchemeResponse {
  int status = 200;
  std::string contentType;
  std::string body;
};

// A command call arriving from a page: the calling window's label, the URL of its document and
// the message as JSON text. `reply` may be called later and from any thread.
struct PageCall {
  std::string window;
  std::string documentUrl;
  std::string message;
  std::function<void(const bridge::Outcome&)> reply;
};

// Where an injected script runs.
enum class ScriptScope {
  OwnDocuments,  // top frame of documents served from the host's scheme only
  AllDocuments,  // every top-frame document
};

// The script world an injected script runs in. Page scripts share the page's world; the bridge
// world is isolated from it (its own globals, invisible to the page) and is the only world in
// which the host's command channel exists.
enum class ScriptWorld {
  Page,
  Bridge,
};

// The window and web-view shell. Everything runs on the main thread except `post`.
class Shell {
 public:
  virtual ~Shell() = default;

  // Set-up, before `run`.
  virtual void registerScheme(std::string scheme, std::function<SchemeResponse(std::string_view url)> handler) = 0;
  virtual void addInitScript(std::string script, ScriptScope scope, ScriptWorld world = ScriptWorld::Page) = 0;
  virtual void setMenu(std::vector<Submenu> menus, AboutInfo about, std::function<void(const std::string& id)> onItem) = 0;
  virtual void setCallHandler(std::function<void(PageCall)> handler) = 0;

  virtual Window& createWindow(const WindowSpec& spec) = 0;
  [[nodiscard]] virtual Window* window(std::string_view label) = 0;
  [[nodiscard]] virtual std::vector<Window*> windows() = 0;

  // Runs `task` on the main thread; safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Starts the event loop, calls `onStart` on the main thread once windows can be made, and
  // returns the exit code when the last window closes or `quit` is called.
  virtual int run(std::function<void()> onStart) = 0;
  virtual void quit(int code) = 0;
};

}  // namespace tulvar::platform
