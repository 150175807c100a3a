/*
 * Parses KEY=value text and copies the result into an Environment without replacing keys it
 * already held. LoadDotenv reads the file whole and gives it to ParseDotenv, which walks it with a
 * single Reader: readKey takes the name and separator, then one of three value readers is picked
 * by the first character of the value. Each value reader also consumes the rest of its line, so
 * the loop meets the next entry at a line start.
 */
#include "config/dotenv.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace qel::config {
namespace {

// Newline is left out, so skipping blanks never leaves the line: "KEY=" at a line's end gives an
// empty value instead of taking the next line. Counting '\r' as blank lets CRLF files parse, since
// it is trimmed from the value's end.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// A cursor over the file that counts lines for error messages.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return pos_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[pos_]; }
  // Must not be called once done() is true, as the index is not checked. Every move goes through
  // here, which keeps line_ right.
  char take() {
    char c = s_[pos_++];
    if (c == '\n') ++line_;
    return c;
  }
  void skipBlanks() {
    while (!done() && isBlank(peek())) take();
  }
  void skipLine() {
    while (!done() && take() != '\n') {
    }
  }
  bool startsWith(std::string_view p) const { return s_.substr(pos_).starts_with(p); }
  void advance(size_t n) {
    while (n-- > 0 && !done()) take();
  }
  int line() const { return line_; }
  Error fail(std::string_view what) const { return Error(fmt::format("line {}: {}", line_, what)); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
};

Result<std::string> readKey(Reader& r) {
  r.skipBlanks();
  if (r.startsWith("export")) {
    // "export KEY=..." — but a key named "export" or "exported" stays a key.
    Reader probe = r;
    probe.advance(6);
    if (probe.peek() == ' ' || probe.peek() == '\t') {
      r = probe;
      r.skipBlanks();
    }
  }
  std::string key;
  while (!r.done() && isKeyChar(r.peek())) key += r.take();
  r.skipBlanks();
  if (key.empty()) return Fail(r.fail("missing variable name"));
  if (r.peek() != '=' && r.peek() != ':') return Fail(r.fail("expected '=' after the variable name"));
  r.take();
  return key;
}

// After a closing quote only blanks and a comment may follow on the line.
Result<void> finishLine(Reader& r) {
  r.skipBlanks();
  if (r.done()) return {};
  if (r.peek() == '#') {
    r.skipLine();
    return {};
  }
  if (r.peek() == '\n') {
    r.take();
    return {};
  }
  return Fail(r.fail("unexpected text after the quoted value"));
}

// There are no escapes here: a backslash is kept as it is, and the value may run over several
// lines.
Result<std::string> readSingleQuoted(Reader& r) {
  int opened = r.line();
  std::string v;
  r.take();
  while (!r.done() && r.peek() != '\'') v += r.take();
  if (r.done()) return Fail(Error(fmt::format("line {}: unterminated quoted value", opened)));
  r.take();
  QEL_TRY_VOID(finishLine(r));
  return v;
}

Result<std::string> readDoubleQuoted(Reader& r) {
  // Remembered because the value may span lines: when the closing quote is missing, the cursor has
  // already run to the end of the content.
  int opened = r.line();
  std::string v;
  r.take();
  while (!r.done() && r.peek() != '"') {
    char c = r.take();
    // A backslash takes the next character with it, so an escaped quote does not close the value:
    // "a\"b" gives a"b.
    if (c != '\\' || r.done()) {
      v += c;
      continue;
    }
    char e = r.take();
    switch (e) {
      case 'n': v += '\n'; break;
      case 'r': v += '\r'; break;
      case 't': v += '\t'; break;
      case '"': v += '"'; break;
      case '\\': v += '\\'; break;
      case '$': v += '$'; break;
      default:  // an unknown escape is kept as written
        v += '\\';
        v += e;
    }
  }
  if (r.done()) return Fail(Error(fmt::format("line {}: unterminated quoted value", opened)));
  r.take();
  QEL_TRY_VOID(finishLine(r));
  return v;
}

// The rest of the line; " #" starts a comment; surrounding blanks are dropped.
std::string readUnquoted(Reader& r) {
  std::string v;
  while (!r.done() && r.peek() != '\n') {
    char c = r.take();
    // '#' starts a comment only at the beginning or after a blank: a#b stays whole, while a #b
    // becomes a.
    if (c == '#' && (v.empty() || isBlank(v.back()))) {
      r.skipLine();
      break;
    }
    v += c;
  }
  if (!r.done() && r.peek() == '\n') r.take();
  while (!v.empty() && isBlank(v.back())) v.pop_back();
  return v;
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Result<DotenvEntries> ParseDotenv(std::string_view content) {
  DotenvEntries out;
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // editors' UTF-8 mark
  Reader r(content);
  while (!r.done()) {
    r.skipBlanks();
    if (r.done()) break;
    if (r.peek() == '\n' || r.peek() == '#') {
      r.skipLine();
      continue;
    }
    QEL_TRY(std::string key, readKey(r));
    r.skipBlanks();
    std::string value;
    if (r.peek() == '\'') {
      QEL_TRY(value, readSingleQuoted(r));
    } else if (r.peek() == '"') {
      QEL_TRY(value, readDoubleQuoted(r));
    } else {
      value = readUnquoted(r);
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

Result<void> LoadDotenv(const std::filesystem::path& path, const Environment& env) {
  std::error_code ec;
  // On Linux a directory can be opened for reading and fails only at the read, so it is refused by
  // name first. With ec the check does not throw; a missing path gives false and is reported by
  // the open below.
  if (std::filesystem::is_directory(path, ec)) {
    return Fail(Error(fmt::format("read {}: is a directory", path.string())));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Fail(Error(fmt::format("open {}: {}", path.string(), lowerFirst(std::strerror(errno)))));
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    return Fail(Error(fmt::format("read {}: {}", path.string(), lowerFirst(std::strerror(errno)))));
  }
  // The whole file is parsed before any key is set, so a syntax error on the last line leaves env
  // untouched.
  Result<DotenvEntries> entries = ParseDotenv(buf.str());
  if (!entries) return Fail(wrap(fmt::format("parse {}", path.string()), entries.error()));
  // Keys present before the file was read keep their values; the file decides among its own.
  std::set<std::string, std::less<>> preset;
  // A separate pass is needed: with A=1 and A=2 in the file and A not set before, a lookup inside
  // the second loop would find the file's own A=1 and skip A=2.
  for (const auto& [key, value] : *entries) {
    if (env.lookup(key)) preset.insert(key);
  }
  for (const auto& [key, value] : *entries) {
    if (!preset.contains(key)) env.set(key, value);
  }
  return {};
}

}  // namespace qel::config
