/*
 * Draws 24 random bytes from the kernel and writes each as two lowercase hex digits, giving a
 * 48-character secret. A short read throws instead of returning fewer digits.
 */
#include "shell/bridge_secret.h"

#include <sys/random.h>

#include <cstdint>
#include <stdexcept>

namespace quillfern::shell {

std::string fresh_bridge_secret() {
  std::uint8_t random[24];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    throw std::runtime_error("no random bytes for the bridge secret");
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string secret;
  for (std::uint8_t byte : random) {
    secret += digits[byte >> 4];
    secret += digits[byte & 15];
  }
  return secret;
}

}  // namespace quillfern::shell
