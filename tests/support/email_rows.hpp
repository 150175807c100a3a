// Translation rows of the mail texts (scope "Backend", component "email"), for the mail tests.
#pragma once

#include <cstdint>
#include <string>

#include "model/translation.hpp"

namespace qel::test {

model::Translation EmailRow(std::uint64_t lang, std::string key, std::string text);

}  // namespace qel::test
