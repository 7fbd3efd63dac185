#pragma once
// A host suite held for one scope: acquired by name and version on construction,
// released on every exit of the scope, also when a failure is thrown through it.
// A suite the host refuses throws PF_Err_MISSING_SUITE (13) as a plain integer.

#include "runtime/shell/HostInterface.h"

template <typename Suite>
class ScopedSuite {
 public:
  ScopedSuite(const SPBasicSuite* basic, const char* name, int32_t version)
      : basic_(basic), name_(name), version_(version) {
    const void* suite = nullptr;
    if (basic_ == nullptr || basic_->AcquireSuite(name_, version_, &suite) != 0 ||
        suite == nullptr) {
      throw static_cast<PF_Err>(PF_Err_MISSING_SUITE);
    }
    suite_ = static_cast<const Suite*>(suite);
  }
  ~ScopedSuite() { basic_->ReleaseSuite(name_, version_); }

  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  const Suite* operator->() const { return suite_; }
  const Suite& get() const { return *suite_; }

 private:
  const SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};
