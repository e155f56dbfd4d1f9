/*
 * Encrypts and decrypts byte buffers with RC4 under a passphrase, and turns bytes into base64 text
 * and back. The four public cipher functions differ only in the number of hash bits they pass to
 * one shared routine, which builds a fresh OpenSSL context, hashes the passphrase, derives a
 * 16-byte key and runs the data through RC4. Nothing is kept between calls. Results are built in a
 * local buffer and moved to the output last, so a caller gets either the whole result or an empty
 * one.
 */
#include "keytab_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <memory>

namespace dirbind {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// RC4 and MD5 from a library context of our own, so loading the legacy
// provider changes nothing for the rest of the process.
class CryptoContext {
 public:
  // Gives up when the context or a provider is missing and leaves the algorithm pointers null,
  // which ready() reports. The default provider is loaded explicitly because it supplies MD5, and
  // loading any provider by hand turns off OpenSSL's automatic fallback to it.
  CryptoContext() {
    m_context = OSSL_LIB_CTX_new();
    if (!m_context) return;
    m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
    m_default = OSSL_PROVIDER_load(m_context, "default");
    if (!m_legacy || !m_default) return;
    m_md5 = EVP_MD_fetch(m_context, "MD5", nullptr);
    m_rc4 = EVP_CIPHER_fetch(m_context, "RC4", nullptr);
  }
  CryptoContext(const CryptoContext&) = delete;
  CryptoContext& operator=(const CryptoContext&) = delete;
  // Fetched algorithms go before their providers, and the providers before the context they were
  // loaded into. The free functions accept null, so a half-built object is released the same way.
  ~CryptoContext() {
    EVP_CIPHER_free(m_rc4);
    EVP_MD_free(m_md5);
    if (m_default) OSSL_PROVIDER_unload(m_default);
    if (m_legacy) OSSL_PROVIDER_unload(m_legacy);
    OSSL_LIB_CTX_free(m_context);
  }

  bool ready() const { return m_md5 && m_rc4; }
  const EVP_MD* md5() const { return m_md5; }
  const EVP_CIPHER* rc4() const { return m_rc4; }

 private:
  OSSL_LIB_CTX* m_context = nullptr;
  OSSL_PROVIDER* m_legacy = nullptr;
  OSSL_PROVIDER* m_default = nullptr;
  EVP_MD* m_md5 = nullptr;
  EVP_CIPHER* m_rc4 = nullptr;
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// RC4 is its own inverse: one routine serves both directions.
bool Rc4WithPassphrase(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                       unsigned key_bits, Bytes& out) {
  // Cleared before data is read, so data must not point into out.
  out.clear();
  if (!data && length) return false;
  // EVP_CipherUpdate takes its length as an int; a larger size_t would be cut by the cast below.
  if (length > static_cast<size_t>(INT_MAX)) return false;
  const CryptoContext crypto;
  if (!crypto.ready()) return false;

  std::uint8_t units[2 * 64];
  std::uint8_t hash[EVP_MAX_MD_SIZE] = {};
  unsigned hash_length = 0;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = md && EVP_DigestInit_ex2(md.get(), crypto.md5(), nullptr) == 1;
  // The passphrase is hashed as UTF-16LE code units, a block at a time.
  for (size_t i = 0; ok && i < passphrase.size();) {
    // Restarts at 0 for each block: a passphrase of 150 units is hashed as 64, 64 and 22.
    size_t n = 0;
    for (; n < sizeof units / 2 && i < passphrase.size(); ++n, ++i) {
      // Low byte first whatever the machine's byte order: U+20AC goes in as AC 20.
      units[2 * n] = static_cast<std::uint8_t>(passphrase[i] & 0xFF);
      units[2 * n + 1] = static_cast<std::uint8_t>(passphrase[i] >> 8);
    }
    ok = EVP_DigestUpdate(md.get(), units, 2 * n) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(md.get(), hash, &hash_length) == 1 && hash_length == 16;
  Wipe(units, sizeof units);

  std::uint8_t key[16] = {};
  if (ok) {
    // A 40-bit key keeps 5 bytes of the hash; the rest is zero salt.
    const size_t kept = key_bits / 8;
    for (size_t i = 0; i < kept && i < sizeof key; ++i) key[i] = hash[i];
  }
  Wipe(hash, sizeof hash);

  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> cipher(EVP_CIPHER_CTX_new());
  // The first init only selects RC4, so the key length is in place before the second init supplies
  // the key. The length is 16 in 40-bit mode too, because the zero bytes are part of the key.
  ok = ok && cipher &&
       EVP_CipherInit_ex2(cipher.get(), crypto.rc4(), nullptr, nullptr, 1, nullptr) == 1 &&
       EVP_CIPHER_CTX_set_key_length(cipher.get(), sizeof key) == 1 &&
       EVP_CipherInit_ex2(cipher.get(), nullptr, key, nullptr, 1, nullptr) == 1;
  // Wiped before the result is tested, so the failure return is covered as well.
  Wipe(key, sizeof key);
  if (!ok) return false;

  Bytes result(length);
  int written = 0, final_written = 0;
  // A stream cipher gives one output byte for each input byte, so any other total counts as
  // failure.
  ok = EVP_CipherUpdate(cipher.get(), result.data(), &written, data, static_cast<int>(length)) ==
           1 &&
       EVP_CipherFinal_ex(cipher.get(), result.data() + written, &final_written) == 1 &&
       static_cast<size_t>(written + final_written) == length;
  if (!ok) {
    Wipe(result.data(), result.size());
    return false;
  }
  out = std::move(result);
  return true;
}

// Answers -1 for a character outside the alphabet. That includes '=', so padding in the middle of
// a text is refused.
int Decode64(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlphabet[i] == c) return i;
  }
  return -1;
}

}  // namespace

void Wipe(void* data, size_t length) {
  if (data && length) OPENSSL_cleanse(data, length);
}

bool EncryptBase(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                 Bytes& out) {
  return Rc4WithPassphrase(passphrase, data, length, 40, out);
}

bool EncryptEnhanced(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                     Bytes& out) {
  return Rc4WithPassphrase(passphrase, data, length, 128, out);
}

// The same call as EncryptBase, as a second pass with the same key restores the data. RC4 carries
// no check value: a wrong passphrase still answers true, with different bytes.
bool DecryptBase(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                 Bytes& out) {
  return Rc4WithPassphrase(passphrase, data, length, 40, out);
}

bool DecryptEnhanced(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                     Bytes& out) {
  return Rc4WithPassphrase(passphrase, data, length, 128, out);
}

bool Base64EncodeBuffer(const std::uint8_t* data, size_t length, std::string& out) {
  out.clear();
  if (!data && length) return false;
  if (length > (SIZE_MAX / 4) * 3 - 3) return false;
  std::string text;
  // The exact length, rounded up: 4 bytes give (16 + 2) / 3 = 6 characters, 5 bytes give 7.
  text.reserve((length * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    // Takes 6 bits at a time from the top: 4D 61 6E becomes 19, 22, 5, 46, which is "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(v >> shift) & 63];
  }
  // No padding: a last group of one byte gives two characters, of two three.
  if (length - i == 1) {
    const std::uint32_t v = data[i] << 16;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
  } else if (length - i == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
  }
  out = std::move(text);
  return true;
}

bool Base64DecodeBuffer(std::string_view text, Bytes& out) {
  out.clear();
  // Padding a writer added is accepted at the end only.
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One leftover character holds 6 bits, too few for a byte; two or three leftovers give one or
  // two bytes.
  if (text.size() % 4 == 1) return false;
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t value = 0;
  int bits = 0;
  for (const char c : text) {
    const int v = Decode64(c);
    if (v < 0) return false;
    value = (value << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // For "TWFu" the count runs 6, 12, 10, 8, so each character after the first completes a byte.
    // Used bits stay in value and are masked off; bits left at the end of the text are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((value >> bits) & 0xFF));
    }
  }
  out = std::move(bytes);
  return true;
}

}  // namespace dirbind
