/*
 * Our SQLCipher build unit: the pinned amalgamation, unchanged, plus a faster way through the
 * OpenSSL 3 calls that encrypt and authenticate each page.
 *
 * The stock OpenSSL provider looks up its algorithms on every page: each HMAC fetches the HMAC
 * implementation and, through the "digest" parameter, the digest; each page cipher builds a
 * context and fetches AES-256-CBC implicitly. In OpenSSL 3 every lookup takes the method store
 * lock and walks the provider tables, and that cost dominated every read and write of the store.
 *
 * Here the implementations are fetched once per process, and each codec keeps a keyed HMAC
 * context and a cipher context that are only re-initialised per page. The algorithms, keys, IVs
 * and page layout are exactly the stock provider's, so files stay stock SQLCipher 4 files; the
 * store tests write with one path and read with the other to show it.
 *
 * The hook is SQLITE_EXTRA_INIT, which SQLite runs once at the end of sqlite3_initialize(): it
 * activates SQLCipher for the life of the process (so its provider is never torn down and
 * rebuilt without our functions) and replaces the provider's hmac, cipher and context functions.
 */
#include "sqlite3.c"

#if OPENSSL_VERSION_NUMBER >= 0x30000000L

#include <openssl/core_names.h>

typedef struct {
  EVP_MAC_CTX* mac;  /* keyed HMAC context, or NULL before the first use */
  int mac_algorithm; /* SQLCIPHER_HMAC_* the context was keyed for */
  int mac_key_sz;
  unsigned char mac_key[64]; /* the key the context was keyed with */
  EVP_CIPHER_CTX* cipher;    /* AES-256-CBC without padding, re-keyed per page */
} tulvar_crypto_ctx;

static EVP_MAC* tulvar_hmac_impl = NULL;
static EVP_CIPHER* tulvar_aes_impl = NULL;
static int (*tulvar_stock_ctx_init)(void**) = NULL;
static int (*tulvar_stock_ctx_free)(void**) = NULL;
static int (*tulvar_stock_hmac)(void*, int, unsigned char*, int, unsigned char*, int, unsigned char*, int, unsigned char*) = NULL;
static int (*tulvar_stock_cipher)(void*, int, unsigned char*, int, unsigned char*, unsigned char*, int, unsigned char*) = NULL;

static const char* tulvar_digest_name(int algorithm) {
  switch (algorithm) {
    case SQLCIPHER_HMAC_SHA1: return "SHA1";
    case SQLCIPHER_HMAC_SHA256: return "SHA256";
    case SQLCIPHER_HMAC_SHA512: return "SHA512";
    default: return NULL;
  }
}

static int tulvar_ctx_init(void** ctx) {
  tulvar_crypto_ctx* c;
  int rc = tulvar_stock_ctx_init(ctx);
  if (rc != SQLITE_OK) return rc;
  c = sqlcipher_malloc(sizeof(*c));
  if (c == NULL) return SQLITE_NOMEM;
  memset(c, 0, sizeof(*c));
  *ctx = c;
  return SQLITE_OK;
}

static int tulvar_ctx_free(void** ctx) {
  tulvar_crypto_ctx* c = *ctx;
  if (c != NULL) {
    if (c->mac) EVP_MAC_CTX_free(c->mac);
    if (c->cipher) EVP_CIPHER_CTX_free(c->cipher);
    sqlcipher_free(c, sizeof(*c)); /* wipes the copy of the HMAC key */
    *ctx = NULL;
  }
  return tulvar_stock_ctx_free(ctx);
}

static int tulvar_hmac(void* ctx, int algorithm, unsigned char* hmac_key, int key_sz, unsigned char* in, int in_sz,
                       unsigned char* in2, int in2_sz, unsigned char* out) {
  tulvar_crypto_ctx* c = ctx;
  size_t outlen = 0;
  const char* digest = tulvar_digest_name(algorithm);
  if (c == NULL || in == NULL || digest == NULL || key_sz < 0 || key_sz > (int)sizeof(c->mac_key)) return SQLITE_ERROR;

  if (c->mac == NULL) {
    c->mac = EVP_MAC_CTX_new(tulvar_hmac_impl);
    if (c->mac == NULL) return SQLITE_ERROR;
    c->mac_key_sz = -1;
  }
  if (c->mac_algorithm != algorithm || c->mac_key_sz != key_sz || memcmp(c->mac_key, hmac_key, (size_t)key_sz) != 0) {
    OSSL_PARAM params[2];
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char*)digest, 0);
    params[1] = OSSL_PARAM_construct_end();
    c->mac_key_sz = -1; /* stays unusable unless keying succeeds */
    if (!EVP_MAC_init(c->mac, hmac_key, (size_t)key_sz, params)) return SQLITE_ERROR;
    memcpy(c->mac_key, hmac_key, (size_t)key_sz);
    c->mac_key_sz = key_sz;
    c->mac_algorithm = algorithm;
  } else if (!EVP_MAC_init(c->mac, NULL, 0, NULL)) { /* same key: restart from the keyed state */
    return SQLITE_ERROR;
  }
  if (!EVP_MAC_update(c->mac, in, (size_t)in_sz)) return SQLITE_ERROR;
  if (in2 != NULL && !EVP_MAC_update(c->mac, in2, (size_t)in2_sz)) return SQLITE_ERROR;
  if (!EVP_MAC_final(c->mac, out, &outlen, EVP_MAC_CTX_get_mac_size(c->mac))) return SQLITE_ERROR;
  return SQLITE_OK;
}

static int tulvar_cipher(void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv, unsigned char* in, int in_sz,
                         unsigned char* out) {
  tulvar_crypto_ctx* c = ctx;
  int len = 0, tail = 0;
  (void)key_sz;
  if (c == NULL) return SQLITE_ERROR;
  if (c->cipher == NULL) {
    c->cipher = EVP_CIPHER_CTX_new();
    if (c->cipher == NULL) return SQLITE_ERROR;
    if (!EVP_CipherInit_ex2(c->cipher, tulvar_aes_impl, NULL, NULL, mode, NULL)) {
      EVP_CIPHER_CTX_free(c->cipher);
      c->cipher = NULL;
      return SQLITE_ERROR;
    }
  }
  if (!EVP_CipherInit_ex2(c->cipher, NULL, key, iv, mode, NULL)) return SQLITE_ERROR;
  if (!EVP_CIPHER_CTX_set_padding(c->cipher, 0)) return SQLITE_ERROR;
  if (!EVP_CipherUpdate(c->cipher, out, &len, in, in_sz)) return SQLITE_ERROR;
  if (!EVP_CipherFinal_ex(c->cipher, out + len, &tail)) return SQLITE_ERROR;
  return len + tail == in_sz ? SQLITE_OK : SQLITE_ERROR;
}

/* Runs once, at the end of sqlite3_initialize(). */
int tulvar_sqlcipher_init(const char* unused) {
  sqlcipher_provider* p;
  (void)unused;
  tulvar_hmac_impl = EVP_MAC_fetch(NULL, OSSL_MAC_NAME_HMAC, NULL);
  tulvar_aes_impl = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
  sqlcipher_activate();                                                      /* held for the life of the process */
  if (tulvar_hmac_impl == NULL || tulvar_aes_impl == NULL) return SQLITE_OK; /* stock path stays */
  p = sqlcipher_get_provider();
  if (p == NULL || p->hmac != sqlcipher_openssl_hmac || p->cipher != sqlcipher_openssl_cipher) return SQLITE_OK;
  tulvar_stock_ctx_init = p->ctx_init;
  tulvar_stock_ctx_free = p->ctx_free;
  tulvar_stock_hmac = p->hmac;
  tulvar_stock_cipher = p->cipher;
  p->ctx_init = tulvar_ctx_init;
  p->ctx_free = tulvar_ctx_free;
  p->hmac = tulvar_hmac;
  p->cipher = tulvar_cipher;
  return SQLITE_OK;
}

/* For the store tests: 1 sends page crypto through the stock provider functions, 0 through ours.
   Only between connections; answers 0 when the fast path is not installed. */
int tulvar_sqlcipher_use_stock_crypto(int stock) {
  sqlcipher_provider* p;
  if (sqlite3_initialize() != SQLITE_OK || tulvar_stock_hmac == NULL) return 0;
  p = sqlcipher_get_provider();
  p->hmac = stock ? tulvar_stock_hmac : tulvar_hmac;
  p->cipher = stock ? tulvar_stock_cipher : tulvar_cipher;
  return 1;
}

#else

int tulvar_sqlcipher_init(const char* unused) {
  (void)unused;
  return SQLITE_OK;
}

int tulvar_sqlcipher_use_stock_crypto(int stock) {
  (void)stock;
  return 0;
}

#endif
