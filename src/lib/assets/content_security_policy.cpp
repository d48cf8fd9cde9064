/*
 * Builds the policy in a fixed order; the only parts that vary are the dialog script's hash in
 * script-src and bridge_sources, which is appended to connect-src only when it is not empty.
 */
#include "assets/content_security_policy.h"

#include "assets/page_assets.h"

namespace quillfern::assets {

std::string content_security_policy(std::string_view bridge_sources) {
  std::string policy = "default-src 'self'; script-src 'self' ";
  policy += dialog_page_script_hash();
  policy += "; style-src 'self' 'unsafe-inline'; connect-src 'self'";
  if (!bridge_sources.empty()) (policy += ' ') += bridge_sources;
  policy += "; img-src 'self' data: blob:; media-src 'self' data: blob:; worker-src 'self'";
  return policy;
}

}  // namespace quillfern::assets
