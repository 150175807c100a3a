#include "api/account_handlers.hpp"

namespace qel::api {

AccountHandlers NewAccountHandlers(const Services&, std::shared_ptr<auth::AuthService>) {
  return {};
}

}  // namespace qel::api
