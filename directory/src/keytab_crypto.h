#pragma once
// The keytab text the presence server reads: RC4 under a key derived from
// the MD5 of the passphrase's UTF-16LE code units, then base64 without
// padding or line breaks. The 40-bit members take the first 5 bytes of the
// hash followed by 11 zero bytes as the RC4 key, the 128-bit members the
// whole hash. Each answers false, with the output left empty, on failure;
// key material is wiped before returning.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dirbind {

using Bytes = std::vector<std::uint8_t>;

bool EncryptBase(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                 Bytes& out);
bool EncryptEnhanced(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                     Bytes& out);
bool DecryptBase(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                 Bytes& out);
bool DecryptEnhanced(std::u16string_view passphrase, const std::uint8_t* data, size_t length,
                     Bytes& out);

bool Base64EncodeBuffer(const std::uint8_t* data, size_t length, std::string& out);
// Refuses characters outside the alphabet and a length of 1 modulo 4.
bool Base64DecodeBuffer(std::string_view text, Bytes& out);

// Overwrites a buffer so the compiler cannot drop the writes.
void Wipe(void* data, size_t length);

}  // namespace dirbind
