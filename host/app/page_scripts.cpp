/*
 * Produces the JavaScript installed into the host's own documents by copying fixed templates and
 * filling their placeholders with JSON-encoded values, so each value becomes a valid JS string
 * literal. Two templates form one channel. The bridge, in the page's world, numbers each invoke,
 * sends "<id> <JSON>" as a tulvar:call event on a private element and waits for tulvar:reply. The
 * relay, in an isolated world, adds the invoke key, posts the call to WebKit's message handler and
 * answers "<id> o<answer>" or "<id> e<error>". eventScript reaches the page's listen handlers
 * through __TULVAR_EMIT__, which the bridge defines.
 */
#include "page_scripts.h"

#include <nlohmann/json.hpp>

namespace tulvar::host {
namespace {

// The page's side of the bridge, in the page's own script world. It holds neither the invoke key
// nor the host's message channel: calls go to the relay (below) through a detached element that
// only these two scripts know, so nothing else in the page can reach the relay or read the key.
// Placeholder __ORIGIN__ is replaced with a JSON string.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (window.__TULVAR__ || location.origin !== __ORIGIN__) return;

  // WebKit rejects with an Error object; the page gets the plain message text.
  function plain(e) {
    return e && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
  }

  var link = document.createElement('tulvar-bridge');
  var connected = false;
  var waiting = new Map();
  var nextId = 1;
  link.addEventListener('tulvar:ready', function () { connected = true; });
  // A reply is "<id> o<JSON answer>" or "<id> e<error text>".
  link.addEventListener('tulvar:reply', function (e) {
    var reply = String(e.detail);
    var space = reply.indexOf(' ');
    var id = Number(reply.slice(0, space));
    var call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    var body = reply.slice(space + 2);
    if (reply.charAt(space + 1) !== 'o') return call.reject(body);
    try {
      call.resolve(JSON.parse(body));
    } catch (err) {
      call.reject(plain(err));
    }
  });
  // The relay finds the element as the target of an event that bubbles through the document;
  // it is in the document only for that moment. Whichever script starts second connects.
  function connect() {
    var root = document.documentElement || document;
    root.appendChild(link);
    link.dispatchEvent(new CustomEvent('tulvar:connect', { bubbles: true }));
    link.remove();
  }
  connect();
  if (!connected) {
    document.addEventListener('tulvar:relay', function relay() {
      document.removeEventListener('tulvar:relay', relay);
      connect();
    });
  }

  // Large byte arrays (receipts, PDFs, exports) travel as base64: a tenth of the JSON work on
  // both sides. Anything that is not purely bytes goes as it is, so the host's decoder still
  // judges it.
  function packed(value) {
    if (value instanceof Uint8Array) value = Array.from(value);
    else if (!Array.isArray(value) || value.length < 1024) return value;
    for (var i = 0; i < value.length; i++) {
      var b = value[i];
      if (typeof b !== 'number' || b < 0 || b > 255 || (b | 0) !== b) return value;
    }
    var text = '';
    for (var at = 0; at < value.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, value.slice(at, at + 0x8000));
    }
    return { $bytes: btoa(text) };
  }

  function invoke(command, args) {
    var message;
    try {
      var sent = args;
      if (args && typeof args === 'object' && !Array.isArray(args)) {
        sent = {};
        Object.keys(args).forEach(function (k) { sent[k] = packed(args[k]); });
      }
      message = JSON.stringify({ cmd: String(command), args: sent === undefined ? null : sent });
    } catch (e) {
      return Promise.reject(plain(e));
    }
    if (!connected) return Promise.reject('The desktop bridge is not available in this page.');
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      waiting.set(id, { resolve: resolve, reject: reject });
      link.dispatchEvent(new CustomEvent('tulvar:call', { detail: id + ' ' + message }));
    });
  }

  var listeners = new Map();
  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    var list = listeners.get(event) || [];
    list.push(handler);
    listeners.set(event, list);
    return function () {
      var current = listeners.get(event) || [];
      var i = current.indexOf(handler);
      if (i >= 0) current.splice(i, 1);
    };
  }
  function emit(event, payload) {
    (listeners.get(event) || []).slice().forEach(function (handler) {
      try { handler(payload); } catch (e) { console.error(e); }
    });
  }

  var fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, '__TULVAR__', Object.assign({ value: Object.freeze({ invoke: invoke, listen: listen }) }, fixed));
  Object.defineProperty(window, '__TULVAR_EMIT__', Object.assign({ value: emit }, fixed));

  // Native dialogs: alert returns at once; confirm answers with a promise of the choice.
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: message === undefined ? '' : String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: message === undefined ? '' : String(message) });
  };

  // Links meant for a new window (target _blank, or Ctrl/Shift held) go to the system's handler.
  var external = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName === 'A' && el.getAttribute && el.getAttribute('href')) { anchor = el; break; }
    }
    if (!anchor) return;
    if (anchor.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(anchor.href, location.href); } catch (err) { return; }
    if (external.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) { console.error(err); });
  });
})();
)JS";

// Unlike the bridge, this has no already-installed check, only the origin test; the property is
// non-writable and non-configurable, so later page code cannot change the label.
constexpr std::string_view kWindowLabel = R"JS((function () {
  'use strict';
  if (location.origin !== __ORIGIN__) return;
  Object.defineProperty(window, '__TULVAR_WINDOW__', { value: __LABEL__, enumerable: false, configurable: false, writable: false });
})();
)JS";

// The relay, in a script world of its own that page scripts cannot enter: the only place that
// sees the invoke key and the host's message channel, which WebKit exposes in this world alone.
// It adds the key to each call of the page's bridge and hands the answer back.
// Placeholders __ORIGIN__ and __KEY__ are replaced with JSON strings.
constexpr std::string_view kRelay = R"JS((function () {
  'use strict';
  if (location.origin !== __ORIGIN__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tulvar;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  // Appended last, so a "key" the page put in its message cannot stand in for it.
  var tail = ',"key":' + JSON.stringify(__KEY__) + '}';
  var link = null;

  function plain(e) {
    return e && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
  }
  function reply(id, text) {
    link.dispatchEvent(new CustomEvent('tulvar:reply', { detail: id + ' ' + text }));
  }
  // A call is "<id> <JSON object>".
  function onCall(e) {
    var call = e.detail;
    if (typeof call !== 'string') return;
    var space = call.indexOf(' ');
    var id = call.slice(0, space);
    var message = call.slice(space + 1);
    if (space < 1 || message.charAt(0) !== '{' || message.charAt(message.length - 1) !== '}') {
      reply(id, 'eMalformed command call.');
      return;
    }
    post(message.slice(0, -1) + tail).then(
      function (text) { reply(id, 'o' + (typeof text === 'string' ? text : 'null')); },
      function (err) { reply(id, 'e' + plain(err)); });
  }
  // Only the first element offered is taken: the page's bridge offers it before any page script runs.
  document.addEventListener('tulvar:connect', function connect(e) {
    if (!(e.target instanceof Element)) return;
    document.removeEventListener('tulvar:connect', connect, true);
    e.stopImmediatePropagation();
    link = e.target;
    link.addEventListener('tulvar:call', onCall);
    link.dispatchEvent(new CustomEvent('tulvar:ready'));
  }, true);
  document.dispatchEvent(new CustomEvent('tulvar:relay'));
})();
)JS";

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again; `from` must not be empty, which holds for every placeholder name used
  // here.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

// Inside the bridge, only the values of a top-level argument object are packed. A Uint8Array of
// any length, or a plain array of at least 1024 whole numbers from 0 to 255, becomes {$bytes:
// base64}, built in 0x8000-element slices for String.fromCharCode.apply. An array of 1023 numbers,
// or one holding 256 or 1.5, is sent unchanged.
std::string bridgeScript(std::string_view origin) {
  std::string script(kBridge);
  replaceAll(script, "__ORIGIN__", nlohmann::json(origin).dump());
  // The returned bridge also replaces alert, which returns at once, and confirm, which returns a
  // promise rather than a boolean. Left clicks without Meta or Alt on an http, https, mailto or
  // tel link with target _blank, or with Ctrl or Shift held, go to plugin:opener|open_url.
  return script;
}

std::string relayScript(std::string_view origin, std::string_view invokeKey) {
  // In the relay, a call with no id before its first space, or a message not enclosed in braces,
  // is answered "eMalformed command call.". Otherwise the final brace is dropped and the key
  // appended: {"cmd":"c","args":null} is posted as {"cmd":"c","args":null,"key":"…"}. A non-string
  // answer is passed on as null.
  std::string script(kRelay);
  replaceAll(script, "__ORIGIN__", nlohmann::json(origin).dump());
  // __KEY__ becomes a JS string literal here, and the relay encodes it again with JSON.stringify
  // when it builds the appended key text.
  replaceAll(script, "__KEY__", nlohmann::json(invokeKey).dump());
  return script;
}

std::string windowLabelScript(std::string_view origin, std::string_view label) {
  std::string script(kWindowLabel);
  replaceAll(script, "__ORIGIN__", nlohmann::json(origin).dump());
  // The label arrives as a string literal, so label main makes window.__TULVAR_WINDOW__ equal
  // "main".
  replaceAll(script, "__LABEL__", nlohmann::json(label).dump());
  return script;
}

std::string serverConfigScript(std::string_view apiBaseUrl) {
  // With an empty address there is no script; otherwise the address is JSON-encoded, so quotes or
  // backslashes in it stay inside the string literal of the frozen object.
  if (apiBaseUrl.empty()) return {};
  return "window.__TULVAR_CONFIG__ = Object.freeze({ apiBaseUrl: " + nlohmann::json(apiBaseUrl).dump() + " });";
}

std::string eventScript(std::string_view event) {
  // The guard makes this a no-op in a document where the bridge did not define __TULVAR_EMIT__.
  // Every event carries a null payload, and emit logs a throwing handler without stopping the
  // others.
  return "window.__TULVAR_EMIT__ && window.__TULVAR_EMIT__(" + nlohmann::json(event).dump() + ", null);";
}

}  // namespace tulvar::host
