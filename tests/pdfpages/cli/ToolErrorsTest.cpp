// Exit statuses and messages when an operation fails (1) or the command line is wrong (2).
#include "../ToolFixture.h"

namespace {

struct FailureCase {
  const char* name;
  // "{book}", "{notpdf}", "{locked}", "{huge}", "{empty}", "{missing}", "{dir}" are replaced
  std::vector<std::string> args;
  std::string message;  // part of stderr, after the same replacements
};

std::string Fill(std::string text) {
  const std::pair<const char*, std::string> fields[] = {
      {"{book}", ToolTest::Book()},       {"{notpdf}", ToolTest::NotPdf()},
      {"{missing}", ToolTest::Missing()}, {"{locked}", ToolTest::Locked()},
      {"{huge}", ToolTest::Huge()},       {"{empty}", ToolTest::Empty()},
      {"{dir}", ToolTest::Dir()}};
  for (const auto& [key, value] : fields) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, std::string(key).size(), value);
    }
  }
  return text;
}

void PrintTo(const FailureCase& tested, std::ostream* out) { *out << tested.name; }

class ToolFailureTest : public ToolTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ToolFailureTest, ExitsWithOneAndNamesTheFileAndEntry) {
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg));
  const ToolRun run = Run(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pdfpages: " + Fill(GetParam().message)), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

const FailureCase kFailures[] = {
    {"CatPageBeyondTheLast",
     {"cat", "{book}", "0009.jpg"},
     "cannot open 0009.jpg of {book}: no such page, the PDF has 5 pages\n"},
    {"CatNoPageName",
     {"cat", "{book}", "cover.png"},
     "cannot open cover.png of {book}: no such page, the PDF has 5 pages\n"},
    {"StatPageBeyondTheLast",
     {"stat", "{book}", "0009.jpg"},
     "cannot stat 0009.jpg of {book}: no such page, the PDF has 5 pages\n"},
    {"LsNotAPdf", {"ls", "{notpdf}"}, "cannot list {notpdf}: not a readable PDF\n"},
    {"CatPageOfNotAPdf",
     {"cat", "{notpdf}", "0001.jpg"},
     "cannot open 0001.jpg of {notpdf}: not a readable PDF\n"},
    {"ExtractNotAPdf",
     {"extract", "{notpdf}", "{dir}/none"},
     "cannot list {notpdf}: not a readable PDF\n"},
    {"LsAFolder", {"ls", "{dir}"}, "cannot list {dir}: is a directory\n"},
    {"LsTooLarge",
     {"ls", "{huge}"},
     "cannot list {huge}: 268435457 bytes, larger than the 256 MiB the add-on reads\n"},
    {"LsEmptyFile", {"ls", "{empty}"}, "cannot list {empty}: the file is empty\n"},
    {"CatPageOfEmptyFile",
     {"cat", "{empty}", "0001.jpg"},
     "cannot open 0001.jpg of {empty}: the file is empty\n"},
    {"ExtractLockedPdf",
     {"extract", "{locked}", "{dir}/none"},
     "cannot list {locked}: password protected\n"},
    {"LsMissingFile", {"ls", "{missing}"}, "cannot list {missing}: No such file or directory\n"},
    {"StatMissingFile",
     {"stat", "{missing}"},
     "cannot stat {missing}: No such file or directory\n"},
    {"ExtractIntoAFile", {"extract", "{book}", "{book}/pages"}, "cannot create {book}/pages: "},
    {"AddonMissing",
     {"--addon", "{dir}/libnothing.so", "ls", "{book}"},
     "cannot load the add-on {dir}/libnothing.so: "},
    {"AddonWithoutEntryPoints",
     {"--addon", "libm.so.6", "ls", "{book}"},
     "cannot load the add-on libm.so.6: "},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // given exactly; "{book}" is replaced
  std::string message;
};

void PrintTo(const UsageCase& tested, std::ostream* out) { *out << tested.name; }

class ToolUsageTest : public ToolTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ToolUsageTest, ExitsWithTwoAndPrintsUsage) {
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg));
  const ToolRun run = RunExactly(args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("pdfpages: " + GetParam().message + "\nusage: pdfpages", 0), 0u)
      << run.err;
  EXPECT_EQ(run.out, "");
}

const UsageCase kUsage[] = {
    {"NoArguments", {}, "no command given"},
    {"UnknownCommand", {"show", "{book}"}, "unknown command 'show'"},
    {"UnknownOption", {"--quiet", "ls", "{book}"}, "unknown option --quiet"},
    {"LsWithoutFile", {"ls"}, "wrong number of arguments for ls"},
    {"LsWithTwoFiles", {"ls", "{book}", "{book}"}, "wrong number of arguments for ls"},
    {"CatWithoutEntry", {"cat", "{book}"}, "wrong number of arguments for cat"},
    {"ExtractWithoutDir", {"extract", "{book}"}, "wrong number of arguments for extract"},
    {"ThreadsZero",
     {"extract", "{book}", "out", "--threads", "0"},
     "--threads needs a number from 1 to 256, not '0'"},
    {"ThreadsNotANumber",
     {"extract", "{book}", "out", "--threads=two"},
     "--threads needs a number from 1 to 256, not 'two'"},
    {"ThreadsNegative",
     {"extract", "--threads", "-1", "{book}", "out"},
     "--threads needs a number from 1 to 256, not '-1'"},
    {"ThreadsTooMany",
     {"extract", "{book}", "out", "--threads", "257"},
     "--threads needs a number from 1 to 256, not '257'"},
    {"ThreadsWithoutValue", {"extract", "{book}", "out", "--threads"}, "--threads needs a value"},
    {"ThreadsForLs", {"ls", "{book}", "--threads", "2"}, "--threads belongs to extract"},
    {"AddonWithoutValue", {"ls", "{book}", "--addon"}, "--addon needs a value"},
    {"AddonEmpty", {"ls", "{book}", "--addon="}, "--addon needs a path"},
    {"MountOptionsForLs", {"ls", "{book}", "-o", "ro"}, "-o belongs to mount"},
    {"MountOptionsWithoutValue", {"mount", "a", "b", "-o"}, "-o needs mount options"},
    {"UnknownMountOption",
     {"mount", "a", "b", "-o", "ro,exec,debug"},
     "unknown mount option 'debug'"},
    // Two words are the mount that mount(8) starts only with its -o.
    {"TwoWordsWithoutOptions", {"books", "pages"}, "unknown command 'books'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolUsageTest, ::testing::ValuesIn(kUsage),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
