// tulvar-desktop: the desktop host. Opens the main window with the embedded client, installs the
// menu, the injected page behaviours and the command bridge, and runs the event loop.
//   tulvar-desktop [--automation]   --automation lets WebKit's WebDriver drive the main window.
#include "../platform/gtk/gtk_shell.h"
#include "../platform/gtk/gtk_system.h"
#include "../platform/gtk/secret_keychain.h"
#include "../platform/scripted_dialogs.h"
#include "assets.h"
#include "commands.h"
#include "dispatcher.h"
#include "host_config.h"
#include "menu.h"
#include "page_scripts.h"
#include "task_runtime.h"
#ifdef TULVAR_BENCH
#include "../../bench/bridge/bench_commands.h"
#endif

#include <pthread.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

using namespace tulvar;
using namespace tulvar::host;

namespace {

// What the application is built from: settings and the resource table.
struct AppContext {
  HostConfig config;
  std::unique_ptr<EmbeddedAssetTable> assets;
};

// Built on a thread of its own with an 8 MiB stack, then handed back to the main thread.
AppContext buildContext() {
  AppContext context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t thread;
  auto body = [](void* out) -> void* {
    auto* ctx = static_cast<AppContext*>(out);
    ctx->assets = std::make_unique<EmbeddedAssetTable>();
    if (!ctx->assets->find("/index.html")) ctx->assets.reset();
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, body, &context);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("could not start the context thread");
  pthread_join(thread, nullptr);
  if (!context.assets) throw std::runtime_error("the embedded client is missing");
  return context;
}

int runHost(bool automation) {
  // 1. The main thread owns the event loop, windows, menus and dialogs.
  prctl(PR_SET_NAME, "main", 0, 0, 0);

  // 2. The per-process invoke key; without it the host does not start.
  const std::string invokeKey = drawInvokeKey();

  gtk_init(nullptr, nullptr);
  AppContext context = buildContext();
  const HostConfig& config = context.config;

  platform::gtk::XdgFolders folders{std::string(config.bundleId)};
  platform::gtk::XdgOpener opener;
  platform::gtk::GtkShell shell({
      .applicationId = std::string(config.bundleId),
      .scheme = std::string(config.scheme),
      .origin = std::string(config.origin),
      .dataDir = folders.appData() / "webview",
      .cacheDir = folders.appCache(),
      .automation = automation,
      .openExternal = [&opener](const std::string& url) { (void)opener.openUrl(url); },
#ifdef TULVAR_BENCH
      .rawEchoChannel = true,
#endif
  });
  // 3. Plug-ins: system opener, updater, native dialogs and the page script of the last two.
  std::unique_ptr<platform::Dialogs> dialogs;
  if (const char* script = std::getenv("TULVAR_TEST_DIALOGS"); script && *script) {
    dialogs = std::make_unique<platform::ScriptedDialogs>(script);
  } else {
    dialogs = std::make_unique<platform::gtk::GtkDialogs>(shell);
  }
  TaskRuntime tasks;
  platform::gtk::SecretKeychain keychain;
  HostServices services{config, shell, *dialogs, opener, folders, tasks, &keychain};
  shell.addInitScript(relayScript(config.origin, invokeKey), platform::ScriptScope::OwnDocuments, platform::ScriptWorld::Bridge);
  shell.addInitScript(bridgeScript(config.origin), platform::ScriptScope::OwnDocuments);
  // Installation setting: which ERP server the client talks to.
  if (const char* api = std::getenv("TULVAR_API_BASE_URL"); api && *api) {
    shell.addInitScript(serverConfigScript(api), platform::ScriptScope::OwnDocuments);
  }

  // 4. Menu, menu handler and command handler.
  shell.setMenu(applicationMenu(config), aboutInfo(config), [&services](const std::string& id) { onMenuItem(services, id); });
  bridge::Registry registry;
  registerCommands(registry, services);
#ifdef TULVAR_BENCH
  registerBenchCommands(registry, shell);
#endif
  Dispatcher dispatcher(registry, services, invokeKey);
  shell.setCallHandler([&dispatcher](platform::PageCall call) { dispatcher.handle(std::move(call)); });

  // Resources: every path answers, unknown ones with index.html.
  const EmbeddedAssetTable& assets = *context.assets;
  shell.registerScheme(std::string(config.scheme), [&assets](std::string_view url) {
    Asset asset = assets.serve(url);
    return platform::SchemeResponse{200, std::move(asset.contentType), std::move(asset.body)};
  });

  // 6. The main window, then the event loop.
  return shell.run([&] {
    platform::WindowSpec main;
    main.label = std::string(kMainWindow);
    main.title = std::string(config.productName);
    // The client's own start route: it shows the sign-in screen or the home screen. The client
    // has no route named "/index.html".
    main.url = std::string(config.origin) + "/";
    main.initScripts.push_back(windowLabelScript(config.origin, kMainWindow));
    main.width = config.mainSize.width;
    main.height = config.mainSize.height;
    main.minWidth = config.mainMinSize.width;
    main.minHeight = config.mainMinSize.height;
    // Under automation too: the first page a user sees is the host's own start, so the tests see
    // it as well; a test's first navigation simply replaces it.
    shell.createWindow(main);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::cerr << "tulvar-desktop needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set).\n";
    return 1;
  }
  try {
    return runHost(automation);
  } catch (const std::exception& e) {
    std::cerr << kRunFailure << ": " << e.what() << "\n";
    return 1;
  }
}
