#pragma once

#include "store/store_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tulvar::store::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<char> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An in-memory keychain: items by tenant, optionally failing every call with a message.
class MemoryVault : public KeyVault {
 public:
  Result<std::optional<std::string>> read(std::int64_t tenantId) override {
    if (failure) return Error{*failure};
    auto it = items.find(tenantId);
    return it == items.end() ? std::optional<std::string>() : std::optional(it->second);
  }
  Status write(std::int64_t tenantId, const std::string& keyText) override {
    if (failure) return Error{*failure};
    items[tenantId] = keyText;
    return success();
  }
  std::map<std::int64_t, std::string> items;
  std::optional<std::string> failure;
};

// Runs a store call and fails the test on an error.
template <class T>
T must(Result<T> result) {
  if (!result.ok()) {
    ADD_FAILURE() << result.error();
    throw std::runtime_error(result.error());
  }
  return std::move(result).value();
}

}  // namespace tulvar::store::testing
