/*
 * The window's static GLib callbacks receive the object's address as user data, so an instance
 * must keep one address while its signals are connected; that is why copying is deleted.
 */
#pragma once

#include "../shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tulvar::platform::gtk {

class GtkShell;

// One application window holding one web view.
class GtkWebWindow : public Window {
 public:
  GtkWebWindow(GtkShell& shell, const WindowSpec& spec);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] std::string currentUrl() const override;
  void navigate(const std::string& url) override;
  void evaluate(const std::string& script) override;
  void focus() override;

  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] GtkWidget* widget() const { return window_; }

 private:
  static gboolean onScriptMessage(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onDestroy(GtkWidget* widget, gpointer self);

  GtkShell& shell_;
  std::string label_;
  // Set to null by onDestroy once GTK destroys the window.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // An owned reference released in the destructor; the view and the window are owned by GTK.
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace tulvar::platform::gtk
