/*
 * Produces 32-byte keys written as 64 lowercase hex characters, either from fresh random bytes or
 * from a passphrase. For a passphrase, passphraseKeyText reads the salt file, or first creates it
 * with 16 random bytes, and then runs Argon2id with fixed cost settings in deriveKey. Intermediate
 * byte buffers are cleared with wipe once they have been turned into text; the returned text is
 * the caller's to wipe. Failures come back as Error values carrying the system or library message.
 */
#include "keys.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tulvar::store {
namespace {

// Argon2id costs: two passes over 19456 KiB in a single lane. Changing any of them, or the key or
// salt size, yields different keys for the same passphrase and salt.
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonMemoryKiB = 19456;
constexpr std::uint32_t kArgonLanes = 1;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSaltBytes = 16;

std::string systemMessage(int error) { return std::system_category().message(error); }

// Writes the whole file next to its final name, then renames it over, so a crash never leaves a
// short salt behind.
Status writeFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // The temporary file sits beside the target, so the rename stays within one folder. If the
  // rename fails, the temporary file is removed.
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Error{systemMessage(errno)};
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return Error{systemMessage(errno)};
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return Error{ec.message()};
  }
  return success();
}

}  // namespace

std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first, so the byte 0x3f becomes "3f".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

Result<std::vector<std::uint8_t>> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  while (filled < count) {
    // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop retries
    // on EINTR until every byte is filled.
    const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{systemMessage(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

Result<std::string> newRawKeyText() {
  auto bytes = randomBytes(kKeyBytes);
  if (!bytes.ok()) return std::move(bytes).takeError();
  std::string text = toHex(bytes.value());
  wipe(bytes.value());
  return text;
}

bool isRawKeyText(std::string_view text) {
  // Exactly 64 hex digits are required. Upper case is accepted here, although toHex writes lower
  // case.
  if (text.size() != kKeyBytes * 2) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Result<std::vector<std::uint8_t>> deriveKey(std::string_view passphrase, const std::vector<std::uint8_t>& salt) {
  std::vector<std::uint8_t> key(kKeyBytes);
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  // libargon2 only reads the password and salt; its struct just lacks const.
  ctx.pwd = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(passphrase.data()));  // NOLINT
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());  // NOLINT
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = kArgonPasses;
  ctx.m_cost = kArgonMemoryKiB;
  ctx.lanes = kArgonLanes;
  ctx.threads = kArgonLanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2id_ctx(&ctx);
  if (rc != ARGON2_OK) {
    wipe(key);
    // libargon2 capitalises its texts ("Salt is too short"); the page gets them as sentences'
    // inner parts, lower case like every other derivation message.
    std::string message = argon2_error_message(rc);
    // Only the first letter is lowered, and only when it is an ASCII capital.
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] - 'A' + 'a');
    return Error{std::move(message)};
  }
  return key;
}

Result<std::string> passphraseKeyText(const std::filesystem::path& saltFile, std::string_view passphrase) {
  std::vector<std::uint8_t> salt;
  struct stat info {};
  // When stat fails, the salt is treated as absent: a new one is made and written before use, so
  // later calls read the same salt.
  if (::stat(saltFile.c_str(), &info) != 0) {
    auto fresh = randomBytes(kSaltBytes);
    if (!fresh.ok()) return std::move(fresh).takeError();
    auto written = writeFileAtomically(saltFile, fresh.value());
    if (!written.ok()) return std::move(written).takeError();
    salt = std::move(fresh).value();
  } else {
    std::ifstream in(saltFile, std::ios::binary);
    if (!in) return Error{systemMessage(errno)};
    // The whole file is taken as the salt, whatever its length; a salt that Argon2 finds too short
    // fails in deriveKey.
    salt.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{systemMessage(errno)};
  }
  auto key = deriveKey(passphrase, salt);
  if (!key.ok()) return std::move(key).takeError();
  std::string text = toHex(key.value());
  wipe(key.value());
  return text;
}

void wipe(std::string& secret) {
  // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop, and clear then
  // empties the container.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void wipe(std::vector<std::uint8_t>& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tulvar::store
