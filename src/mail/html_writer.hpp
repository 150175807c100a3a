// HtmlWriter: builds an HTML document in one buffer; inserted values are always escaped and link
// values pass a scheme check first, so no value can turn into markup or an active link.
#pragma once

#include <string>
#include <string_view>

namespace qel::mail {

// Link values that fail the scheme check are replaced by this inert address.
inline constexpr std::string_view kInvalidLink = "about:invalid#unsafe-link";

// The five-character escape: & ' < > and the double quote.
std::string EscapeHtml(std::string_view text);
// The value itself when it has no scheme or an allowed one (http, https, mailto, tel, ftp,
// ftps, any case); kInvalidLink otherwise.
std::string_view CheckLink(std::string_view value);

class HtmlWriter {
 public:
  // Markup written by the template itself, never a value.
  void raw(std::string_view markup) { out_ += markup; }
  // A value shown as text or inside an attribute.
  void text(std::string_view value);
  // A value used as an href: link check, then escape.
  void link(std::string_view value);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace qel::mail
