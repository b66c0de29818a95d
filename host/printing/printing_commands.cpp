#include "printing_commands.h"

#include "../app/page_scripts.h"
#include "../platform/process.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tulvar::host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// Text for the page: invalid UTF-8 sequences become U+FFFD.
std::string validUtf8(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), g_free);
  return valid ? std::string(valid.get()) : std::string();
}

std::string systemReason(int code, const fs::path& path) {
  return std::string(std::strerror(code)) + " (" + validUtf8(path.string()) + ")";
}

enum class Access { Shared, OwnerOnly };

// Writes `data` to `target` through a fresh file beside it that is then renamed over the target,
// so a reader never sees half a file and a link planted under the target's name is replaced
// rather than followed. Answers the failure's reason.
std::optional<std::string> replaceFile(const fs::path& target, std::span<const std::uint8_t> data, Access access) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return systemReason(errno, target);
  const fs::path temp(pattern);
  auto fail = [&](int code) {
    ::close(fd);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return systemReason(code, target);
  };
  std::span<const std::uint8_t> rest = data;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(errno);
    rest = rest.subspan(static_cast<std::size_t>(wrote));
  }
  // mkstemp makes the file private (0600); a saved document gets the usual permissions.
  if (access == Access::Shared) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
  }
  if (::close(fd) != 0) {
    const int code = errno;
    std::error_code ignored;
    fs::remove(temp, ignored);
    return systemReason(code, target);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    std::error_code ignored;
    fs::remove(temp, ignored);
    return systemReason(code, target);
  }
  return std::nullopt;
}

std::string seconds(std::chrono::milliseconds limit) {
  const auto whole = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

std::string listTimeout(std::chrono::milliseconds limit) {
  return "The print system did not list its printers within " + seconds(limit) +
         " (lpstat is not answering). Check that the printing service is running, then refresh the list.";
}

bridge::Outcome listPrinters(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const platform::ProcessRun list =
      platform::runProcess({"lpstat", "-e"}, {.captureOutput = true, .captureErrors = false, .timeout = limit});
  if (list.startError) return bridge::Outcome::fail("Could not run lpstat (is CUPS installed?): " + *list.startError);
  if (list.timedOut) return bridge::Outcome::fail(listTimeout(limit));
  // No print system answering counts as no printers.
  if (list.waitError || list.exitStatus != 0) return bridge::Outcome::ok(bridge::Json::array());
  const auto left = std::max(std::chrono::milliseconds(0),
                             std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  const platform::ProcessRun defaults =
      platform::runProcess({"lpstat", "-d"}, {.captureOutput = true, .captureErrors = false, .timeout = left});
  if (defaults.timedOut) return bridge::Outcome::fail(listTimeout(limit));
  const std::string defaultOutput = defaults.startError ? std::string() : defaults.output;
  bridge::Json answer = bridge::Json::array();
  for (const PrinterEntry& entry : parsePrinters(list.output, defaultOutput)) {
    answer.push_back({{"name", validUtf8(entry.name)}, {"isDefault", entry.isDefault}});
  }
  return bridge::Outcome::ok(std::move(answer));
}

bridge::Outcome printRaw(const std::string& printer, const std::vector<std::uint8_t>& data, std::chrono::milliseconds limit) {
  if (data.empty()) return bridge::Outcome::fail("Nothing to print (empty payload).");
  const platform::ProcessRun run = platform::runProcess(
      {"lp", "-d", printer, "-o", "raw"},
      {.captureOutput = false, .captureErrors = true, .input = std::span<const std::uint8_t>(data), .timeout = limit});
  if (run.startError) return bridge::Outcome::fail("Could not run lp: " + *run.startError);
  if (run.timedOut) {
    // lp was stopped, but the job may have reached the queue before it stuck.
    return bridge::Outcome::fail("The print system did not take the job within " + seconds(limit) +
                                 " (lp is not answering). Check the printer's queue before printing again.");
  }
  if (run.waitError) return bridge::Outcome::fail("Print job failed: " + *run.waitError);
  const std::string message(trim(validUtf8(run.errors)));
  if (run.inputError) {
    // `lp` stops reading when it refuses the job (an unknown queue); its own message says why.
    if (run.exitStatus != 0 && !message.empty()) return bridge::Outcome::fail(message);
    return bridge::Outcome::fail("Failed to send data to the printer: " + *run.inputError);
  }
  if (run.exitStatus != 0) return bridge::Outcome::fail(message);
  return bridge::Outcome::ok(nullptr);
}

bridge::Outcome previewPdf(HostServices& services, const std::vector<std::uint8_t>& data) {
  // A document of the business: in the user's own runtime folder, readable by the user alone,
  // not in the shared temporary folder.
  const fs::path folder = services.folders.runtime();
  std::error_code ignored;  // a folder that cannot be made shows in the write's reason
  fs::create_directories(folder, ignored);
  const fs::path file = folder / "tulvar-preview.pdf";
  if (auto failure = replaceFile(file, data, Access::OwnerOnly)) return bridge::Outcome::fail(*failure);
  if (auto failure = services.opener.openPath(file)) return bridge::Outcome::fail(*failure);
  return bridge::Outcome::ok(nullptr);
}

bridge::Outcome openPreviewWindow(HostServices& services, const std::string& path) {
  if (platform::Window* window = services.shell.window(kPreviewWindow)) {
    window->focus();
    window->evaluate(previewNavigationScript(path));
    return bridge::Outcome::ok(nullptr);
  }
  platform::WindowSpec spec;
  spec.label = std::string(kPreviewWindow);
  spec.title = std::string(services.config.productName) + " \u2014 Preview";
  spec.url = std::string(services.config.origin) + "/" + previewRoute(path);
  spec.width = services.config.previewSize.width;
  spec.height = services.config.previewSize.height;
  spec.centred = false;
  spec.initScripts.push_back(windowLabelScript(services.config.origin, kPreviewWindow));
  try {
    services.shell.createWindow(spec);
  } catch (const std::exception& e) {
    return bridge::Outcome::fail(e.what());
  }
  return bridge::Outcome::ok(nullptr);
}

bridge::Outcome saveDownload(HostServices& services, const std::string& name, const std::vector<std::uint8_t>& data) {
  fs::path downloads;
  try {
    downloads = services.folders.downloads();
  } catch (const std::exception& e) {
    return bridge::Outcome::fail(e.what());
  }
  std::error_code ignored;  // a folder that cannot be made shows in the write's reason
  fs::create_directories(downloads, ignored);
  const fs::path file = downloads / sanitiseDownloadName(name);
  if (auto failure = replaceFile(file, data, Access::Shared)) return bridge::Outcome::fail(*failure);
  return bridge::Outcome::ok(validUtf8(file.string()));
}

}  // namespace

std::vector<PrinterEntry> parsePrinters(std::string_view destinations, std::string_view defaultOutput) {
  std::string defaultName;
  if (const auto mark = defaultOutput.rfind(": "); mark != std::string_view::npos) {
    defaultName = trim(defaultOutput.substr(mark + 2));
  }
  std::vector<PrinterEntry> printers;
  while (!destinations.empty()) {
    const auto end = destinations.find('\n');
    std::string_view line = destinations.substr(0, end);
    destinations = end == std::string_view::npos ? std::string_view() : destinations.substr(end + 1);
    line = trim(line);
    if (line.empty()) continue;
    printers.push_back({std::string(line), !defaultName.empty() && line == defaultName});
  }
  return printers;
}

std::string sanitiseDownloadName(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (const char c : name) {
    // A NUL would cut the name short at the system call, so it goes with the separators.
    if (c != '/' && c != '\\' && c != '\0') kept.push_back(c);
  }
  std::string result(trim(kept));
  // "." and ".." would name Downloads itself or its parent.
  if (result.empty() || result == "." || result == "..") return "export";
  return result;
}

std::string previewRoute(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

std::string previewNavigationScript(std::string_view path) {
  std::string target = "/";
  for (const char c : previewRoute(path)) {
    if (c != '\'') target.push_back(c);
  }
  // The route goes in as a JSON string literal, so no character of it can end the literal early.
  const std::string literal = bridge::Json(validUtf8(target)).dump(-1, ' ', true);
  return "window.location.replace(" + literal + ")";
}

void registerPrintingCommands(bridge::Registry& registry, HostServices& services, PrintDeadlines deadlines) {
  // Off the main thread: the print system's tools can hang, and the window must keep painting.
  registry.add(
      "printer_list", [deadlines](const bridge::Args&) { return listPrinters(deadlines.list); }, bridge::Mode::Background);

  registry.add(
      "printer_print_raw",
      [deadlines](const bridge::Args& args) {
        const std::string printer = args.text("printer");
        const std::vector<std::uint8_t> data = args.bytes("data");
        return printRaw(printer, data, deadlines.print);
      },
      bridge::Mode::Background);

  registry.add("preview_pdf", [&services](const bridge::Args& args) {
    const std::vector<std::uint8_t> data = args.bytes("data");
    return previewPdf(services, data);
  });

  registry.add("open_preview_window", [&services](const bridge::Args& args) {
    const std::string path = args.text("path");
    return openPreviewWindow(services, path);
  });

  registry.add("save_download", [&services](const bridge::Args& args) {
    const std::string name = args.text("name");
    const std::vector<std::uint8_t> data = args.bytes("data");
    return saveDownload(services, name, data);
  });
}

}  // namespace tulvar::host
