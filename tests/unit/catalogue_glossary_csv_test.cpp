// The CSV of glossary imports and exports: RFC 4180 records with the line each starts on,
// strict refusal of malformed or oversized files at the line that goes wrong, and the
// glossary's columns read by header name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/csv.hpp"
#include "catalogue/glossary_csv.hpp"
#include "core/client_errors.hpp"

namespace qel::catalogue {
namespace {

TEST(CsvTest, ReadsRecordsWithTheirLines) {
  // The sample opens with a UTF-8 byte order mark and mixes CRLF with LF; either line end closes a
  // record. The final LF ends the last record and does not start a fifth.
  auto parsed = ParseCsv(
      "\xEF\xBB\xBFsource,target\r\n"
      "\"Apple, Inc.\",\"say \"\"hi\"\"\"\r\n"
      "\"two\nlines\",x\n"
      "last,\n");
  auto* records = std::get_if<std::vector<CsvRecord>>(&parsed);
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->size(), 4u);
  // The byte order mark must be stripped, or the first header would not compare equal to source.
  EXPECT_EQ((*records)[0].fields, (std::vector<std::string>{"source", "target"}));
  EXPECT_EQ((*records)[1].fields, (std::vector<std::string>{"Apple, Inc.", "say \"hi\""}));
  EXPECT_EQ((*records)[2].fields, (std::vector<std::string>{"two\nlines", "x"}));
  EXPECT_EQ((*records)[2].line, 3u);
  EXPECT_EQ((*records)[3].line, 5u);
  EXPECT_EQ((*records)[3].fields, (std::vector<std::string>{"last", ""}));
}

TEST(CsvTest, RefusesMalformedAndOversizedFilesWhereTheyGoWrong) {
  struct {
    std::string text;
    size_t line;
    // Errors are compared by address, so a case passes only with this very ErrorValue object.
    const ErrorValue* error;
  } cases[] = {
      {"a,b\n\"open,b\n", 2, &ErrCsvMalformed},  // a quote never closed
      {"a,b\nx\"y,b\n", 2, &ErrCsvMalformed},    // a quote inside a bare field
      {"a,b\n\"x\"y,b\n", 2, &ErrCsvMalformed},  // text after the closing quote
      {"a,b\rc,d\n", 1, &ErrCsvMalformed},       // a CR alone
      {"a\n" + std::string(2001, 'x') + "\n", 2, &ErrCsvMalformed},
      {"a\n\"" + std::string(2001, 'x') + "\"\n", 2, &ErrCsvMalformed},
      {std::string(16, ',') + "\n", 1, &ErrCsvMalformed},  // 17 fields
  };
  for (const auto& c : cases) {
    auto parsed = ParseCsv(c.text);
    auto* error = std::get_if<CsvError>(&parsed);
    ASSERT_NE(error, nullptr) << c.text.substr(0, 40);
    EXPECT_EQ(error->line, c.line) << c.text.substr(0, 40);
    EXPECT_EQ(error->error, c.error) << c.text.substr(0, 40);
  }
  std::string many;
  for (int i = 0; i < 10; ++i) many += "x\n";
  auto tooMany = ParseCsv(many, CsvLimits{.maxRecords = 9});
  ASSERT_TRUE(std::holds_alternative<CsvError>(tooMany));
  EXPECT_EQ(std::get<CsvError>(tooMany).error, &ErrGlossaryImportTooLarge);
  EXPECT_EQ(std::get<CsvError>(tooMany).line, 10u);
}

TEST(GlossaryCsvTest, ExportReadsBackAsTheSameTerms) {
  std::vector<StoredTerm> terms(2);
  terms[0].term = {.source = "Apple, Inc.",
                   .target = "Apple, Inc.",
                   .kind = "keep",
                   .caseSensitive = true,
                   .note = "the \"brand\""};
  terms[1].term = {
      .source = "kubek", .target = "mug", .kind = "translate", .caseSensitive = false, .note = ""};
  std::string csv = GlossaryCsv(terms);
  // Fields with a comma or a quote are wrapped in quotes and inner quotes doubled. The empty note
  // still leaves its comma, so the last row keeps five fields.
  EXPECT_EQ(csv,
            "source,target,kind,case_sensitive,note\r\n"
            "\"Apple, Inc.\",\"Apple, Inc.\",keep,true,\"the \"\"brand\"\"\"\r\n"
            "kubek,mug,translate,false,\r\n");
  ImportFile file = ReadGlossaryCsv(csv);
  ASSERT_TRUE(file.errors.empty());
  ASSERT_EQ(file.rows.size(), 2u);
  EXPECT_EQ(file.rows[0].term.source, "Apple, Inc.");
  EXPECT_EQ(file.rows[0].term.note, "the \"brand\"");
  EXPECT_EQ(file.rows[1].line, 3u);
  EXPECT_FALSE(file.rows[1].term.caseSensitive);
}

TEST(GlossaryCsvTest, ColumnsByNameAndRowsCheckedOneByOne) {
  // Columns in any order; kind, case_sensitive and note may be missing; a kept term's target
  // may be left empty; blank lines are skipped.
  ImportFile file = ReadGlossaryCsv(
      "Target,source\n"
      "mug,kubek\n"
      "\n"
      ",\n");
  ASSERT_EQ(file.rows.size(), 1u);
  // Without their columns, kind reads as translate and case_sensitive as true.
  EXPECT_EQ(file.rows[0].term.kind, "translate");
  EXPECT_TRUE(file.rows[0].term.caseSensitive);
  ASSERT_EQ(file.errors.size(), 1u);  // ",": no source
  EXPECT_EQ(file.errors[0].line, 4u);

  ImportFile kept = ReadGlossaryCsv("source,target,kind\nLego,,KEEP\n");
  // KEEP is accepted in capitals, and the empty target is filled from the source.
  ASSERT_EQ(kept.rows.size(), 1u);
  EXPECT_EQ(kept.rows[0].term.target, "Lego");

  ImportFile rows = ReadGlossaryCsv(
      "source,target,kind,case_sensitive\n"
      "a,b,translate,yes\n"
      "a,b,forbid,true\n"
      "a,b\n"
      "a,,translate,true\n"
      "ok,fine,translate,FALSE\n");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_FALSE(rows.rows[0].term.caseSensitive);
  ASSERT_EQ(rows.errors.size(), 4u);
  EXPECT_EQ(rows.errors[0].error, &ErrGlossaryTermInvalid);
  EXPECT_EQ(rows.errors[1].error, &ErrGlossaryTermInvalid);
  EXPECT_EQ(rows.errors[2].error, &ErrCsvFieldCount);
  EXPECT_EQ(rows.errors[3].line, 5u);

  struct {
    std::string text;
    const ErrorValue* error;
    size_t line;
  } whole[] = {
      {"", &ErrCsvHeader, 1},
      {"source\nkubek\n", &ErrCsvHeader, 1},         // no target column
      {"source,target,tagret\n", &ErrCsvHeader, 1},  // a typo is not dropped quietly
      {"source,target,source\n", &ErrCsvHeader, 1},
      {"source,target\nok,ok\nk\xC3\n", &ErrCsvNotUTF8, 3},  // a sequence cut off
      {"source,target\nok,\0x\n", &ErrCsvNotUTF8, 2},
  };
  // Built from a plain literal, the string would end at the NUL byte, so this case gets its text
  // again with an explicit length: 14 bytes for the header line and 6 for the second. The index
  // must follow the case if the table is reordered.
  whole[5].text = std::string("source,target\nok,\0x\n", 20);
  for (const auto& c : whole) {
    ImportFile f = ReadGlossaryCsv(c.text);
    EXPECT_TRUE(f.rows.empty()) << c.text;
    ASSERT_EQ(f.errors.size(), 1u) << c.text;
    EXPECT_EQ(f.errors[0].error, c.error) << c.text;
    EXPECT_EQ(f.errors[0].line, c.line) << c.text;
  }
}

}  // namespace
}  // namespace qel::catalogue
