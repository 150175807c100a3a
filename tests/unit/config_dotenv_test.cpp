// The .env dialect: comments, export, quoting and escapes, and what counts as malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/dotenv.hpp"

namespace qel::config {
namespace {

// The table drives ParseDotenv alone, with no file or environment, and compares the whole entry
// list, so order, count and duplicates matter as much as the values. Blanks decide where a comment
// begins: `A=1 # note` gives "1", while `B=x#y` keeps its hash because no blank stands before it.
TEST(ConfigDotenv, Dialect) {
  struct Case {
    std::string name, text;
    DotenvEntries want;
  };
  // Rows written as raw literals hand the backslashes to the parser as they stand, while in the
  // ordinary ones the compiler has already turned `\n` into a line break. An escape the dialect
  // does not know keeps its backslash, as `\x` does.
  const std::vector<Case> cases = {
      {"plain", "A=1\nB=two\n", {{"A", "1"}, {"B", "two"}}},
      {"no final line break", "A=1", {{"A", "1"}}},
      {"CRLF", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"comments and blank lines", "# c\n\n   # indented\nA=1\n\n", {{"A", "1"}}},
      {"export prefix", "export A=1\nexport\tB=2\n", {{"A", "1"}, {"B", "2"}}},
      {"a key named export", "export=1\nexported=2\n", {{"export", "1"}, {"exported", "2"}}},
      {"spaces around the equals sign", "  A  =  spaced value  \n", {{"A", "spaced value"}}},
      {"colon separator", "A: 1\n", {{"A", "1"}}},
      {"empty value", "A=\nB=\"\"\nC=''\n", {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"inline comment after a blank", "A=1 # note\nB=x#y\n", {{"A", "1"}, {"B", "x#y"}}},
      {"equals sign inside the value", "URL=a=b=c\n", {{"URL", "a=b=c"}}},
      {"single quotes are raw", R"(A='x\ny $Z "q"')", {{"A", R"(x\ny $Z "q")"}}},
      {"double quotes with escapes", R"(A="l1\nl2\t\"q\" \\ \$HOME \x")",
       {{"A", "l1\nl2\t\"q\" \\ $HOME \\x"}}},
      {"quoted value spans lines", "A=\"one\ntwo\"\nB=3\n", {{"A", "one\ntwo"}, {"B", "3"}}},
      {"comment after quotes", "A=\"v\" # c\nB='w'   \n", {{"A", "v"}, {"B", "w"}}},
      {"hash inside quotes", "A=\"a # b\"\n", {{"A", "a # b"}}},
      {"no variable expansion", "A=1\nB=${A}$A\n", {{"A", "1"}, {"B", "${A}$A"}}},
      {"dotted and dashed keys", "a.b-c_D=1\n", {{"a.b-c_D", "1"}}},
      {"duplicates kept in order", "A=1\nA=2\n", {{"A", "1"}, {"A", "2"}}},
      {"utf-8 value", "A=zażółć\n", {{"A", "zażółć"}}},
      {"byte order mark", "\xEF\xBB\xBF" "A=1\n", {{"A", "1"}}},
  };
  for (const Case& c : cases) {
    auto got = ParseDotenv(c.text);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ConfigDotenv, MalformedLinesNameTheLineOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A=1\njust-words here\n", "line 2: expected '=' after the variable name"},
      {"=value\n", "line 1: missing variable name"},
      {"A=1\nB=\"open\nC=2\n", "line 2: unterminated quoted value"},
      {"A='open", "line 1: unterminated quoted value"},
      {"A=\"x\"trailing-secret\n", "line 1: unexpected text after the quoted value"},
      {"KEY WITH SPACE=1\n", "line 1: expected '=' after the variable name"},
      {"A$B=1\n", "line 1: expected '=' after the variable name"},
  };
  for (const auto& [text, error] : cases) {
    auto got = ParseDotenv(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().text(), error);
  }
}

// Filling a key only when it is absent, line by line, would leave A at "1". The later line has to
// win within the file, yet a key that was there before the load keeps its value however often the
// file names it.
TEST(ConfigDotenv, LastLineOfAKeyWinsAndPresetKeysStay) {
  MapEnvironment env({{"KEEP", "env"}});
  auto path = std::filesystem::temp_directory_path() / "qel-dotenv-test.env";
  {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadDotenv opens it.
    std::ofstream(path) << "A=1\nA=2\nKEEP=file\nKEEP=file2\n";
  }
  ASSERT_TRUE(LoadDotenv(path, env.view()));
  std::filesystem::remove(path);
  EXPECT_EQ(env.vars().at("A"), "2");
  EXPECT_EQ(env.vars().at("KEEP"), "env");
}

// A missing file comes back as an error with the path and the reason, and it is left to the caller
// to decide whether that matters.
TEST(ConfigDotenv, MissingFile) {
  MapEnvironment env;
  auto r = LoadDotenv("/nonexistent-dir-qel/.env", env.view());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "open /nonexistent-dir-qel/.env: no such file or directory");
}

}  // namespace
}  // namespace qel::config
