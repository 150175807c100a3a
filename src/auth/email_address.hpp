// What makes two e-mail addresses the same account, and which addresses may name a new one.
// The database's collation matches far more than that (case, accents, invisible characters),
// so every lookup that decides who an account is confirms the row with SameEmailAddress.
#pragma once

#include <string_view>

namespace qel::auth {

// Equal byte for byte once ASCII letters are lower-cased on both sides.
bool SameEmailAddress(std::string_view a, std::string_view b);

// False when the address is not valid UTF-8, holds control, zero-width, bidirectional or
// soft-hyphen characters, or is not in Unicode NFC: it could pass for another address.
bool IsDistinctEmailAddress(std::string_view address);

}  // namespace qel::auth
