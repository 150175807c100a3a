// Base: the document frame shared by every mail (head with title and style sheet, body).
#pragma once

#include <functional>
#include <string_view>

#include "mail/html_writer.hpp"

namespace qel::mail {

using Children = std::function<void(HtmlWriter&)>;

void Base(HtmlWriter& w, std::string_view title, const Children& children);

}  // namespace qel::mail
