/*
 * Splits a multipart body into its named form-data parts. ParseMultipart walks from delimiter to
 * delimiter with pos, and hands each header block to parseHeaders, which relies on ParseMediaType
 * for the disposition. Other parts are skipped, but a syntax error in one still fails the whole
 * body. Names and filenames are copied into the caller's storage, while content types and data are
 * cut from the body.
 */
#include "http/multipart.hpp"

#include <string>

#include "core/text.hpp"
#include "http/media_type.hpp"

namespace qel::http {
namespace {

constexpr std::string_view kCrlf = "\r\n";

struct PartHeaders {
  std::optional<MediaType> disposition;
  std::string_view contentType;
};

// Of a repeated header the last one wins; other headers are ignored, but a line without a colon is
// an error.
Result<PartHeaders> parseHeaders(std::string_view block) {
  PartHeaders h;
  while (!block.empty()) {
    size_t end = block.find(kCrlf);
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(Error("multipart: malformed part header"));
    std::string name = ToLower(TrimSpace(line.substr(0, colon)));
    std::string_view value = TrimSpace(line.substr(colon + 1));
    if (name == "content-disposition") {
      h.disposition = ParseMediaType(value);
      if (!h.disposition) return Fail(Error("multipart: malformed Content-Disposition"));
    } else if (name == "content-type") {
      h.contentType = value;
    }
  }
  return h;
}

}  // namespace

Result<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary,
                                             std::deque<std::string>& storage) {
  // RFC 2046 limits a boundary to 70 characters.
  if (boundary.empty() || boundary.size() > 70) return Fail(Error("multipart: invalid boundary"));
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, so it does not end up in the
  // part's data.
  const std::string innerDelimiter = "\r\n" + delimiter;

  // The first delimiter opens the body or follows a preamble line.
  size_t pos;
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = delimiter.size();
  } else {
    size_t found = body.find(innerDelimiter);
    if (found == std::string_view::npos) return Fail(Error("multipart: no boundary found"));
    pos = found + innerDelimiter.size();
  }

  std::vector<FormPart> parts;
  while (true) {
    // pos only moves past text already matched in body, so it cannot exceed the size and substr
    // cannot throw.
    std::string_view rest = body.substr(pos);
    if (rest.substr(0, 2) == "--") return parts;  // closing delimiter; the epilogue is ignored
    // Spaces and tabs may follow the boundary, but then the line has to end.
    size_t padding = rest.find_first_not_of(" \t");
    if (padding == std::string_view::npos || rest.substr(padding, 2) != kCrlf) {
      return Fail(Error("multipart: malformed delimiter line"));
    }
    rest.remove_prefix(padding + 2);
    pos += padding + 2;

    std::string_view headerBlock;
    size_t headerEnd;
    if (rest.substr(0, 2) == kCrlf) {  // a part without headers
      headerEnd = 2;
    } else {
      size_t found = rest.find("\r\n\r\n");
      if (found == std::string_view::npos) return Fail(Error("multipart: unterminated part headers"));
      headerBlock = rest.substr(0, found);
      headerEnd = found + 4;
    }
    // Searches from headerEnd so the headers cannot match; the offset counts from rest, which
    // starts at pos.
    size_t dataEnd = rest.find(innerDelimiter, headerEnd);
    if (dataEnd == std::string_view::npos) return Fail(Error("multipart: missing closing boundary"));

    QEL_TRY(PartHeaders headers, parseHeaders(headerBlock));
    if (headers.disposition && headers.disposition->type == "form-data") {
      std::string_view name = headers.disposition->param("name");
      if (!name.empty()) {
        if (parts.size() >= kMaxFormParts) return Fail(Error("multipart: too many parts"));
        FormPart part;
        // The parsed headers die with this round, so the name is copied. A deque keeps earlier
        // strings in place as it grows, where a vector could move them and break views.
        part.name = storage.emplace_back(name);
        // param() cannot tell an absent filename from an empty one, so the list is searched
        // directly; the first filename wins.
        for (const auto& [key, value] : headers.disposition->params) {
          if (key == "filename") {
            part.filename = std::string_view(storage.emplace_back(value));
            break;
          }
        }
        part.contentType = headers.contentType;
        part.data = rest.substr(headerEnd, dataEnd - headerEnd);
        parts.push_back(part);
      }
    }
    // With boundary B and rest "\r\nhi\r\n--B--", headerEnd is 2 and dataEnd 4, so the data is
    // "hi"; pos moves on by 4 + 5 to the closing "--".
    pos += dataEnd + innerDelimiter.size();
  }
}

}  // namespace qel::http
