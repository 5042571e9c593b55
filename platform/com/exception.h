// An exception that carries an HRESULT, for code inside our layers that reports a failure
// by throwing. It never crosses an interface: the catching side turns it back into its code.
#pragma once

#include <exception>

#include "platform/base/hresult.h"

namespace kola {

class HResultException : public std::exception {
 public:
  explicit HResultException(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT Code() const noexcept { return hr_; }
  const char* what() const noexcept override;

 private:
  HRESULT hr_;
};

[[noreturn]] void ThrowHResult(HRESULT hr);

}  // namespace kola
