#include "container/md5.h"

#include <openssl/evp.h>

namespace quillfern {

Outcome<Md5Digest> md5_of(std::span<const std::uint8_t> data) {
  // Fetched once: looking the digest up by name on every call costs more than hashing a small chunk.
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
  Md5Digest digest{};
  if (algorithm == nullptr || EVP_Digest(data.data(), data.size(), digest.data(), nullptr, algorithm, nullptr) != 1) {
    return Failure{std::string(md5_unavailable)};
  }
  return digest;
}

}  // namespace quillfern
