// Consistency of the built-in language texts.
//
// The texts are read here with a parser of their own, independent of the
// run-time loader, so that a broken text file is caught even before the
// loader exists, and so that the checks below (line ends, duplicate keys,
// format placeholders) see the raw bytes the loader will later get.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kBom = "\xEF\xBB\xBF";

struct TextEntry {
  std::string Value;
  int Line = 0;
};

// Result of reading one language text: everything needed by the checks, plus
// the faults found while reading (each a readable sentence naming the line).
struct LanguageText {
  bool HasBom = false;
  std::map<std::string, TextEntry> Entries;
  std::vector<std::string> KeyOrder;
  std::vector<std::string> Faults;
  std::string FirstSectionTitle;
};

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool IsKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

LanguageText ParseLanguageText(const std::string& bytes) {
  LanguageText result;
  std::string text = bytes;
  if (text.compare(0, kBom.size(), kBom) == 0) {
    result.HasBom = true;
    text.erase(0, kBom.size());
  } else {
    result.Faults.push_back("the text does not start with the UTF-8 byte-order mark");
  }

  // Split at CR LF only; a CR or LF on its own is a fault of its line.
  std::vector<std::string> lines;
  std::string current;
  int lineNo = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.push_back(current);
      current.clear();
      ++i;
      ++lineNo;
    } else if (c == '\r' || c == '\n') {
      result.Faults.push_back("line " + std::to_string(lineNo) + ": line end other than CR LF");
      lines.push_back(current);
      current.clear();
      ++lineNo;
    } else {
      current += c;
    }
  }
  if (!current.empty()) {
    result.Faults.push_back("line " + std::to_string(lineNo) + ": last line has no CR LF");
    lines.push_back(current);
  }

  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed[0] == '#') {
      // The loader turns any line with a "=" after its first character into
      // a key, comments included, so a comment must not hold one.
      if (line.find('=') != std::string::npos)
        result.Faults.push_back(where + "comment line contains \"=\"");
      if (result.FirstSectionTitle.empty() && line.rfind("## ", 0) == 0)
        result.FirstSectionTitle = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      result.Faults.push_back(where + "neither a comment nor a KEY = value line");
      continue;
    }
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key.empty() || !std::all_of(key.begin(), key.end(), IsKeyCharacter)) {
      result.Faults.push_back(where + "key \"" + key + "\" is not made of upper-case words");
      continue;
    }
    auto [it, inserted] = result.Entries.emplace(key, TextEntry{value, static_cast<int>(n + 1)});
    if (!inserted) {
      result.Faults.push_back(where + "duplicate key " + key + " (first on line " +
                              std::to_string(it->second.Line) + ")");
      continue;
    }
    result.KeyOrder.push_back(key);
  }
  return result;
}

// The Pascal Format specifiers of a text, in order: "%" [index ":"] ["-"]
// [width] ["." precision] type; "%%" is a literal percent sign and is skipped.
// A "%" that starts no valid specifier is listed as "<bad ...>" so that it
// shows up in a comparison.
std::vector<std::string> FormatSpecifiers(const std::string& s) {
  static const std::string kTypes = "dDuUeEfFgGnNmMpPsSxX";
  std::vector<std::string> placeholders;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 1 < s.size() && s[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    auto digits = [&]() {
      if (j < s.size() && s[j] == '*') {
        ++j;
        return;
      }
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    };
    digits();
    if (j < s.size() && s[j] == ':') {
      ++j;
      digits();
    }
    if (j < s.size() && s[j] == '-') ++j;
    digits();
    if (j < s.size() && s[j] == '.') {
      ++j;
      digits();
    }
    if (j < s.size() && kTypes.find(s[j]) != std::string::npos) {
      std::string placeholder = s.substr(i, j - i + 1);
      placeholder.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(placeholder.back())));
      placeholders.push_back(placeholder);
      i = j;
    } else {
      placeholders.push_back("<bad " + s.substr(i, std::min<size_t>(4, s.size() - i)) + ">");
    }
  }
  return placeholders;
}

std::string Join(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : " ") + s;
  return r.empty() ? "(none)" : r;
}

// Differences of one translation against the English text: keys missing or
// extra by name, placeholders that differ, values left empty.
std::vector<std::string> CompareWithEnglish(const LanguageText& english, const LanguageText& other) {
  std::vector<std::string> faults;
  for (const auto& key : english.KeyOrder)
    if (!other.Entries.count(key)) faults.push_back("missing key " + key);
  for (const auto& key : other.KeyOrder)
    if (!english.Entries.count(key)) faults.push_back("extra key " + key);
  for (const auto& [key, entry] : other.Entries) {
    auto en = english.Entries.find(key);
    if (en == english.Entries.end()) continue;
    const auto want = FormatSpecifiers(en->second.Value);
    const auto got = FormatSpecifiers(entry.Value);
    if (want != got)
      faults.push_back(key + ": placeholders " + Join(got) + " differ from English " + Join(want));
    if (entry.Value.empty() != en->second.Value.empty())
      faults.push_back(key + ": value is " + (entry.Value.empty() ? "empty" : "not empty") +
                       " unlike English");
  }
  return faults;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string LangDir() { return std::string(QV_SOURCE_DIR) + "/app/services/lang/"; }

// The built-in texts by language name; the resource of a language is
// "quarvix_common_" followed by its name.
const std::vector<std::string> kLanguages = {"german", "english", "russian", "czech", "chinese_s", "french"};

std::string LanguagePath(const std::string& language) {
  return LangDir() + "quarvix_common_" + language + ".txt";
}

bool LanguageExists(const std::string& language) {
  std::ifstream probe(LanguagePath(language), std::ios::binary);
  return probe.good();
}

LanguageText LoadLanguage(const std::string& language) {
  EXPECT_TRUE(LanguageExists(language)) << "cannot open " << LanguagePath(language);
  return ParseLanguageText(ReadFile(LanguagePath(language)));
}

std::string Listed(const std::vector<std::string>& faults) {
  std::string r;
  for (const auto& f : faults) r += "\n  " + f;
  return r;
}

// ---------------------------------------------------------------------------
// The checker itself, on small texts that each show one fault.

TEST(LanguageTextChecker, ReadsSectionsCommentsAndKeys) {
  const std::string text = kBom +
      "####\r\n## META-Strings\r\n####\r\n# a comment\r\n\r\n"
      "GENERAL_OK = OK\r\nMENU_A=Open \"%s\" now\r\nKEY.2=B=C\r\n";
  const LanguageText t = ParseLanguageText(text);
  EXPECT_TRUE(t.Faults.empty()) << Listed(t.Faults);
  EXPECT_EQ(t.FirstSectionTitle, "## META-Strings");
  ASSERT_EQ(t.KeyOrder, (std::vector<std::string>{"GENERAL_OK", "MENU_A", "KEY.2"}));
  EXPECT_EQ(t.Entries.at("MENU_A").Value, "Open \"%s\" now");
  EXPECT_EQ(t.Entries.at("KEY.2").Value, "B=C");
}

struct BadTextCase {
  const char* Name;
  std::string Text;
  const char* Expected;  // part of the fault sentence
};

class LanguageTextCheckerFaults : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(LanguageTextCheckerFaults, ReportsTheFault) {
  const LanguageText t = ParseLanguageText(GetParam().Text);
  ASSERT_FALSE(t.Faults.empty());
  bool found = false;
  for (const auto& f : t.Faults) found = found || f.find(GetParam().Expected) != std::string::npos;
  EXPECT_TRUE(found) << "faults:" << Listed(t.Faults);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageTextCheckerFaults,
    ::testing::Values(
        BadTextCase{"NoBom", "A_B = x\r\n", "byte-order mark"},
        BadTextCase{"LfOnly", kBom + "A_B = x\nC_D = y\r\n", "line 1: line end other than CR LF"},
        BadTextCase{"CrOnly", kBom + "A_B = x\rC_D = y\r\n", "line 1: line end other than CR LF"},
        BadTextCase{"NoFinalLineEnd", kBom + "A_B = x", "no CR LF"},
        BadTextCase{"Duplicate", kBom + "A_B = x\r\nC = y\r\nA_B = z\r\n",
                    "line 3: duplicate key A_B (first on line 1)"},
        BadTextCase{"CommentWithEquals", kBom + "# width = 3\r\n", "comment line contains"},
        BadTextCase{"LeadingEquals", kBom + "= x\r\n", "neither a comment"},
        BadTextCase{"LowerCaseKey", kBom + "menu_a = x\r\n", "not made of upper-case words"}),
    [](const ::testing::TestParamInfo<BadTextCase>& info) { return std::string(info.param.Name); });

TEST(LanguageTextChecker, FormatSpecifiersFollowPascalSyntax) {
  struct Case {
    const char* Text;
    std::vector<std::string> Specs;
  };
  const Case cases[] = {
      {"plain text", {}},
      {"%d of %d parts", {"%d", "%d"}},
      {"%.1f kB", {"%.1f"}},
      {"100%% done, %s", {"%s"}},
      {"%0:s and %1:-8.3F", {"%0:s", "%1:-8.3f"}},
      {"%*d", {"%*d"}},
      {"50% off", {"<bad % of>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSpecifiers(c.Text), c.Specs) << c.Text;
}

TEST(LanguageTextChecker, ComparisonNamesMissingExtraAndPlaceholderFaults) {
  const LanguageText en = ParseLanguageText(kBom + "A_A = %d files\r\nB_B = Name\r\nC_C =\r\n");
  const LanguageText xx = ParseLanguageText(kBom + "A_A = %s Dateien\r\nC_C = x\r\nD_D = y\r\n");
  const auto faults = CompareWithEnglish(en, xx);
  const std::vector<std::string> expected = {
      "missing key B_B", "extra key D_D",
      "A_A: placeholders %s differ from English %d",
      "C_C: value is not empty unlike English"};
  EXPECT_EQ(faults, expected) << Listed(faults);
}

// ---------------------------------------------------------------------------
// The built-in texts.

class BuiltInLanguageText : public ::testing::TestWithParam<std::string> {};

TEST_P(BuiltInLanguageText, IsWellFormed) {
  const LanguageText t = LoadLanguage(GetParam());
  EXPECT_TRUE(t.HasBom);
  EXPECT_TRUE(t.Faults.empty()) << GetParam() << ":" << Listed(t.Faults);
  EXPECT_EQ(t.FirstSectionTitle, "## META-Strings");
  EXPECT_GT(t.KeyOrder.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltInLanguageText, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every translation holds exactly the keys of the English text, with the
// same placeholders in each value.
class TranslatedLanguageText : public ::testing::TestWithParam<std::string> {};

TEST_P(TranslatedLanguageText, HasTheKeysAndPlaceholdersOfTheEnglishText) {
  const LanguageText en = LoadLanguage("english");
  const LanguageText other = LoadLanguage(GetParam());
  const auto faults = CompareWithEnglish(en, other);
  EXPECT_TRUE(faults.empty()) << GetParam() << ":" << Listed(faults);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedLanguageText,
                         ::testing::Values("german", "russian", "czech", "chinese_s", "french"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BuiltInLanguageTexts, EnglishHoldsEveryKeyTheProgramUses) {
  const LanguageText en = LoadLanguage("english");
  std::ifstream in(LangDir() + "keys.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::string> missing;
  std::set<std::string> listed;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    EXPECT_TRUE(listed.insert(line).second) << "keys.txt lists " << line << " twice";
    if (!en.Entries.count(line)) missing.push_back(line);
  }
  EXPECT_GT(listed.size(), 1000u);
  EXPECT_TRUE(missing.empty()) << "keys without an English text:" << Listed(missing);
}

TEST(BuiltInLanguageTexts, ByteCountTextsCarryTheirNumber) {
  // The byte-count formatter passes an integer to the first text and a
  // floating-point value to the three others.
  const LanguageText en = LoadLanguage("english");
  EXPECT_EQ(en.Entries.at("GENERAL_TRAFFIC_BYTES").Value, "%d bytes");
  EXPECT_EQ(en.Entries.at("GENERAL_TRAFFIC_KBYTES").Value, "%.1f kB");
  EXPECT_EQ(en.Entries.at("GENERAL_TRAFFIC_MBYTES").Value, "%.1f MB");
  EXPECT_EQ(en.Entries.at("GENERAL_TRAFFIC_GBYTES").Value, "%.1f GB");
}

}  // namespace
