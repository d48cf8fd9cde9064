#pragma once

// Set when the tests run under AddressSanitizer, whose shadow memory does not fit in a bounded
// address space.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLFERN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLFERN_ADDRESS_SANITIZER 1
#endif
#endif
