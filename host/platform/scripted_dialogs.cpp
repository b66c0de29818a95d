/*
 * Answers dialogs without showing them, from files in dir_. Each message or question is appended
 * as one JSON line to shown.jsonl. Each question takes its answer from the first line of the
 * answers file, which is then rewritten without that line.
 */
#include "scripted_dialogs.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace tulvar::platform {
namespace {

const char* kindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::Info: return "info";
    case DialogKind::Warning: return "warning";
    case DialogKind::Error: return "error";
  }
  // Reached only for a value outside the enumerators; it falls back to "info".
  return "info";
}

}  // namespace

void ScriptedDialogs::record(const std::string& type, const std::string& title, const std::string& text, DialogKind kind,
                             const std::string& buttons) {
  nlohmann::json line{{"type", type}, {"title", title}, {"text", text}, {"kind", kindName(kind)}, {"buttons", buttons}};
  // The file is opened for appending on each call, so earlier records are kept.
  std::ofstream(dir_ / "shown.jsonl", std::ios::app) << line.dump() << "\n";
}

bool ScriptedDialogs::nextAnswer() {
  const auto path = dir_ / "answers";
  std::ifstream in(path);
  std::string first;
  // If the answers file is missing or empty, `first` stays empty and the answer is no.
  std::getline(in, first);
  std::stringstream rest;
  rest << in.rdbuf();
  in.close();
  // Rewriting the file with the remaining lines uses up the answer just read.
  std::ofstream(path, std::ios::trunc) << rest.str();
  return first == "yes";
}

void ScriptedDialogs::message(const std::string& title, const std::string& text, DialogKind kind, std::function<void()> done) {
  record("message", title, text, kind, "OK");
  if (done) done();
}

void ScriptedDialogs::ask(const std::string& title, const std::string& text, const std::string& yesLabel,
                          const std::string& noLabel, DialogKind kind, std::function<void(bool)> done) {
  record("ask", title, text, kind, yesLabel + "|" + noLabel);
  bool yes = nextAnswer();
  if (done) done(yes);
}

}  // namespace tulvar::platform
