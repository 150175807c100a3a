/*
 * Joins the database fields into one TCP connection string with fixed charset and time options.
 */
#include <fmt/format.h>

#include "config/config.hpp"

namespace qel::config {

std::string DatabaseConfig::GetDSN() const {
  return fmt::format("{}:{}@tcp({}:{})/{}?charset=utf8mb4&parseTime=True&loc=Local", User,
                     Password, Host, Port, Name);
}

}  // namespace qel::config
