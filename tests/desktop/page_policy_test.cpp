/*
 * Checks that policy_with_style_nonce adds the nonce to style-src alone. It leaves style-src-attr
 * and every other directive as they are, and adds nothing when the policy has no style-src, not
 * even to default-src.
 */
#include <gtest/gtest.h>

#include "shell/desktop/page_policy.hpp"

namespace velmora {
namespace {

TEST(PagePolicy, TheStyleNonceJoinsTheStyleSourcesOnly) {
  struct Case {
    const char* policy;
    const char* served;
  } cases[] = {
      {"default-src 'self'; style-src 'self' https://f.example; style-src-attr 'unsafe-inline'",
       "default-src 'self'; style-src 'self' https://f.example 'nonce-n1'; style-src-attr 'unsafe-inline'"},
      {"style-src 'self'", "style-src 'self' 'nonce-n1'"},
      {"default-src 'self'; script-src 'self'", "default-src 'self'; script-src 'self'"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(policy_with_style_nonce(c.policy, "n1"), c.served) << c.policy;
}

}  // namespace
}  // namespace velmora
