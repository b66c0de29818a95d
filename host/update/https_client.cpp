/*
 * Runs HTTPS GET requests through libcurl's easy interface and streams the body either into a
 * string or into an open file descriptor. httpsGet and httpsDownload each fill a Sink with the
 * destination and the size limit, then hand it to perform. perform checks the URL, sets up the
 * handle (https only, redirects included, stall timeout), runs the transfer through the onData
 * callback and turns the outcome into one error message. libcurl's global initialisation is done
 * once, before the first request.
 */
#include "https_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace tulvar::host::update {
namespace {

// Deleters that let unique_ptr release libcurl handles, header lists, URL handles and strings on
// every return path.
struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CharFree {
  void operator()(char* text) const { curl_free(text); }
};

// call_once makes the global init run a single time, even when several threads make their first
// request at once.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A non-null `body` sends data to memory; otherwise it is written to `fd`. A `limit` of 0 means no
// limit. `received` counts every byte offered, including the chunk that went over the limit.
struct Sink {
  std::string* body = nullptr;
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  bool tooLarge = false;
  int writeErrno = 0;
};

// Returning anything other than `bytes` makes libcurl abort the transfer. The flags set here let
// perform report the real cause instead of libcurl's generic write error. Example: with a limit of
// 100 and chunks of 60, the second chunk brings `received` to 120, so it is refused after the
// first 60 bytes were kept.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  sink->received += bytes;
  if (sink->limit != 0 && sink->received > sink->limit) {
    sink->tooLarge = true;
    return 0;
  }
  if (sink->body != nullptr) {
    sink->body->append(data, bytes);
    return bytes;
  }
  std::size_t done = 0;
  // Loops over short writes and retries on EINTR, so a chunk counts as done only once all of it
  // has reached the descriptor.
  while (done < bytes) {
    const ssize_t wrote = ::write(sink->fd, data + done, bytes - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      sink->writeErrno = errno;
      return 0;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return bytes;
}

HttpsAnswer perform(const std::string& url, const HttpsOptions& options, Sink& sink) {
  globalInit();
  HttpsAnswer answer;
  if (!isHttpsUrl(url)) {
    answer.error = "only https:// addresses are used for updates, not " + url;
    return answer;
  }
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) {
    answer.error = "could not start an HTTPS request";
    return answer;
  }
  std::unique_ptr<curl_slist, ListFree> headers;
  if (!options.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
  std::array<char, CURL_ERROR_SIZE> details{};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // NOSIGNAL keeps libcurl from using signals for timeouts, which matters when requests run on
  // worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up on a transfer that stalls for a minute, however long the whole download takes.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tulvar-desktop/" TULVAR_VERSION);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, details.data());
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!options.caBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caBundle.c_str());
  // This rejects a body whose announced size is too large before it arrives; onData enforces the
  // same limit when no size is announced.
  if (options.maxBytes != 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(c);
  // The sink's flags are checked before `code`, because a refusal in onData surfaces from libcurl
  // as a write error.
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    answer.error = "the file is larger than " + std::to_string(options.maxBytes) + " bytes";
  } else if (sink.writeErrno != 0) {
    answer.error = std::string("could not store the download: ") + std::strerror(sink.writeErrno);
  } else if (code != CURLE_OK) {
    // The error buffer usually holds a more specific message than the code's generic text, so it
    // is preferred when it is filled.
    answer.error = details[0] != '\0' ? std::string(details.data()) : std::string(curl_easy_strerror(code));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace

// Without a default-scheme flag, curl_url_set rejects relative URLs, so only absolute URLs whose
// scheme reads back as "https" pass.
bool isHttpsUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::unique_ptr<char, CharFree> owned(scheme);
  return std::string_view(scheme) == "https";
}

HttpsAnswer httpsGet(const std::string& url, const HttpsOptions& options, std::string& body) {
  Sink sink;
  sink.body = &body;
  sink.limit = options.maxBytes;
  return perform(url, options, sink);
}

HttpsAnswer httpsDownload(const std::string& url, const HttpsOptions& options, int fd) {
  Sink sink;
  sink.fd = fd;
  sink.limit = options.maxBytes;
  return perform(url, options, sink);
}

}  // namespace tulvar::host::update
