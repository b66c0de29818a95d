#pragma once

#include "result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::store {

// Lowercase hex digits, two per byte.
std::string toHex(const std::vector<std::uint8_t>& bytes);

// Bytes from the operating system's cryptographic generator.
Result<std::vector<std::uint8_t>> randomBytes(std::size_t count);

// A new 32-byte raw key as 64 lowercase hex digits.
Result<std::string> newRawKeyText();

// True for the 64 hex digits of a 32-byte raw key, the only key text the store sends to SQLCipher.
bool isRawKeyText(std::string_view text);

// Passphrase mode: the tenant's salt file (created with 16 random bytes when it cannot be
// looked at, otherwise read whole) and Argon2id over the passphrase, as 64 hex digits.
Result<std::string> passphraseKeyText(const std::filesystem::path& saltFile, std::string_view passphrase);

// Argon2id, version 0x13, 19456 KiB, 2 passes, parallelism 1, 32 bytes out.
Result<std::vector<std::uint8_t>> deriveKey(std::string_view passphrase, const std::vector<std::uint8_t>& salt);

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret);
void wipe(std::vector<std::uint8_t>& secret);

}  // namespace tulvar::store
