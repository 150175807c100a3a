/*
 * Maps an error to its client-visible value by searching its cause chain, with 500 as the
 * fallback.
 */
#include "core/client_errors.hpp"

namespace qel {

const ErrorValue* FindClientError(const Error& err) {
  for (const ErrorValue* v : kClientErrors) {
    if (err.is(*v)) return v;
  }
  return nullptr;
}

int GetErrorStatus(const Error& err) {
  const ErrorValue* v = FindClientError(err);
  return v ? v->status : 500;
}

}  // namespace qel
