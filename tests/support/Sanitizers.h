#pragma once
// Under AddressSanitizer and ThreadSanitizer the shadow memory takes terabytes of
// address space, so an address-space limit cannot stand for a machine out of
// memory: FRAMELOOM_SHADOW_MEMORY tells the tests that need one to skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FRAMELOOM_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FRAMELOOM_SHADOW_MEMORY 1
#endif
#endif
