// Arbitrary words into the section command, then everything a host does with a section it gets:
// evaluation, description, copy, recorded responses, flexibility and sensitivity defaults, and
// transfer over a data channel.
//
// Input: text lines. Line 1 holds the command's words, line 2 a trial deformation (numbers; a word
// that is no number counts as 0), line 3 a recorder's words, line 4 letters that pick the further
// steps (all of them when the line is missing): c copy, t temperature, f flexibility and
// sensitivity defaults, v a sensitivity vector without storage, s send and receive, d deletion
// through the MovableObject view.
#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/services/ErrorStream.h"
#include "boundary/services/HostServices.h"
#include "framework/Information.h"
#include "framework/Response.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/SectionChecks.h"
#include "host/testing/CapturingStream.h"
#include "host/CommandWords.h"
#include "host/Format.h"
#include "matrix/ID.h"
#include "matrix/Matrix.h"
#include "matrix/Storage.h"
#include "matrix/Vector.h"
#include "section/Plenarix.h"

// The two exports, linked in.
extern "C" void setGlobalPointers(OutputStream* errorStream, void*, void*, void*, ReadIntsFunction readInts,
                                  ReadDoublesFunction readDoubles, void*, void*, void*, void*, void*, void*, void*,
                                  void*, void*, void*, void*, void*, void*, void*,
                                  RemainingArgsFunction remainingArgs);
// Takes no arguments: the words reach it through the callbacks bound by setGlobalPointers, which
// read the active CommandWords. Both have to be in place before the call.
extern "C" void* ZDX_Plenarix() noexcept;

namespace plenarix::fuzz {
namespace {

// These texts are compared whole, newline included, so a change of wording in the section has to
// be repeated here.
constexpr const char* banner = "Plenarix called from user dll\n";
constexpr const char* solveMessage = "Matrix::Solve - not implemented in dll\n";
constexpr const char* temperatureDeformation =
    "SectionForceDeformation::setTrialSectionDeformationTemperature (strain, tData) - should not be called\n";
constexpr const char* temperatureStress =
    "SectionForceDeformation::getTemperatureStress(double *dataMixed) - should not be called\n";

// The banner is written on the first command after the library is loaded: in this process, once.
bool bannerWritten = false;

// The views point into text, which must outlive them. A final newline adds no empty line, but a
// blank line in the middle counts: "a\n" gives one line, "a\n\nb" gives three. Whatever follows
// the fourth line is ignored.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 4) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Only blanks and tabs separate words, so a zero byte or a carriage return stays inside its word.
// Words beyond maxWords are dropped.
std::vector<std::string> splitWords(std::string_view line, std::size_t maxWords) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size() && words.size() < maxWords) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // Trailing blanks end the scan here; without this test they would add an empty word.
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    // The cut to 80 characters discards the rest, since the scan goes on at the real end of the
    // word: 100 letters give one word of 80 and no second one of 20.
    words.emplace_back(line.substr(at, std::min<std::size_t>(end - at, 80)));
    at = end;
  }
  return words;
}

// The Information values as the section's recorded response should hold them.
struct Held {
  // The helpers below set 4 or 5, and checkHeld treats whatever is not 4 as a matrix.
  int valueType = 0;
  std::vector<double> vector;  // type 4
  int rows = 0;                // type 5, entries column by column
  int cols = 0;
  std::vector<double> matrix;
};

Held heldVector(std::vector<double> values) {
  Held held;
  held.valueType = 4;
  held.vector = std::move(values);
  return held;
}

// Copies the entries, so the expectation keeps its values if the section recomputes the matrix
// afterwards. Unlike matrixEntries it does not test for missing storage, so it needs a matrix that
// has storage for its elementCount.
Held heldMatrix(const Matrix& m) {
  Held held;
  held.valueType = 5;
  held.rows = m.rows;
  held.cols = m.cols;
  held.matrix.assign(m.data, m.data + m.elementCount);
  return held;
}

std::vector<double> matrixEntries(const Matrix& m) {
  if (m.elementCount <= 0 || m.data == nullptr) return {};
  return std::vector<double>(m.data, m.data + m.elementCount);
}

// Checks a recorded response's Information against `expected`, then its printing and flattening.
void checkHeld(Information& info, const Held& expected) {
  // The type is compared first because it decides which of the two pointers is read below.
  FUZZ_CHECK(info.valueType == expected.valueType, "value type " + std::to_string(info.valueType));
  std::ostringstream printed;
  std::ostringstream model;
  if (expected.valueType == 4) {
    FUZZ_CHECK(info.vectorValue != nullptr, "the response holds a vector");
    const std::vector<double> got = entriesOf(*info.vectorValue);
    FUZZ_CHECK(got.size() == expected.vector.size(), "held vector of " + std::to_string(got.size()) +
                                                         " entries, expected " +
                                                         std::to_string(expected.vector.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
      FUZZ_CHECK(sameValue(got[i], expected.vector[i]), "held entry " + std::to_string(i) + " is " +
                                                            describeDouble(got[i]) + ", expected " +
                                                            describeDouble(expected.vector[i]));
    }
    // A blank follows each entry, the last included, and the stream's default format keeps six
    // significant digits: 0.123456789 and 2 become "0.123457 2 ". A difference beyond those digits
    // is caught by the entry comparison above, not by this text.
    for (const double value : got) model << value << " ";
    info.printTo(printed, 0);
    FUZZ_CHECK(printed.str() == model.str(), "printed: " + printed.str());
    // The same address is expected, not an equal copy.
    FUZZ_CHECK(info.asVector() == info.vectorValue, "a vector flattens to itself");
    FUZZ_CHECK(entriesOf(*info.vectorValue).size() == got.size(), "flattening a vector changes nothing");
  } else {
    FUZZ_CHECK(info.matrixValue != nullptr, "the response holds a matrix");
    const Matrix& m = *info.matrixValue;
    FUZZ_CHECK(m.rows == expected.rows && m.cols == expected.cols, "held matrix shape");
    const std::vector<double> got = matrixEntries(m);
    FUZZ_CHECK(got.size() == expected.matrix.size(), "held matrix entries");
    for (std::size_t n = 0; n < got.size(); ++n) {
      FUZZ_CHECK(sameValue(got[n], expected.matrix[n]), "held matrix entry " + std::to_string(n));
    }
    // Printing goes row by row although got lists the entries column by column, so the text is
    // built through m(i, j) and not from got.
    for (int i = 0; i < m.rows; ++i) {
      for (int j = 0; j < m.cols; ++j) model << m(i, j) << " ";
      model << "\n";
    }
    info.printTo(printed, 0);
    FUZZ_CHECK(printed.str() == model.str(), "printed: " + printed.str());
    const Vector* flat = info.asVector();
    FUZZ_CHECK(flat != nullptr && flat->size == m.rows * m.cols, "a matrix flattens to rows x cols entries");
    for (int i = 0; i < m.rows; ++i) {
      for (int j = 0; j < m.cols; ++j) {
        // Flattening changes the order: in an 8 x 8 matrix, row 1, column 2 is stored as entry 17
        // and has to appear at 1 * 8 + 2 = 10.
        FUZZ_CHECK(sameBits((*flat)(i * m.cols + j), m(i, j)), "flattened row by row");
      }
    }
  }
}

// target = 0·target + 1·(a·b) with the accumulation order of the library: for each column j, for
// each k ascending, f = b(k, j)·1.0, then every row i: t(i, j) = a(i, k)·f + t(i, j).
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b, int n) {
  std::vector<double> t(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      const double f = b[static_cast<std::size_t>(j * n + k)] * 1.0;
      for (int i = 0; i < n; ++i) {
        double& target = t[static_cast<std::size_t>(j * n + i)];
        // Terms with f equal to 0.0 are added all the same: infinity times 0.0 is NaN, and
        // skipping zeros would hide it. The order of the sums matters too, because rounding
        // depends on it.
        target = a[static_cast<std::size_t>(k * n + i)] * f + target;
      }
    }
  }
  return t;
}

// Compares shape, then number of entries, then values. A matrix without storage gives no entries
// and fails at the count, before an index is used; what names the matrix in the message.
void checkMatrix(const Matrix& m, const std::vector<double>& expected, int rows, int cols, const char* what) {
  FUZZ_CHECK(m.rows == rows && m.cols == cols, std::string(what) + ": shape");
  const std::vector<double> got = matrixEntries(m);
  FUZZ_CHECK(got.size() == expected.size(), std::string(what) + ": entries");
  for (std::size_t n = 0; n < got.size(); ++n) {
    FUZZ_CHECK(sameValue(got[n], expected[n]), std::string(what) + ": entry " + std::to_string(n) + " is " +
                                                   describeDouble(got[n]) + ", expected " +
                                                   describeDouble(expected[n]));
  }
}

// Checks the messages written since the last check and forgets them.
void expectMessages(zdx::CapturingStream& errors, const std::string& expected, const char* step) {
  FUZZ_CHECK(errors.written() == expected, std::string(step) + ": messages were \"" + errors.written() + "\"");
  // Each step has to consume its own messages; a leftover would be blamed on the next step.
  errors.clear();
}

// Takes one response through its life: creation with its header, the value it starts with, two
// fetches, a sensitivity and deletion. The section must already hold strain as its deformation,
// because the expected values are built from it.
void recordResponses(SectionForceDeformation& section, const SectionConstants& k,
                     const std::vector<double>& strain, const std::vector<std::string>& recorderWords,
                     zdx::CapturingStream& errors) {
  std::vector<const char*> argv;
  for (const std::string& word : recorderWords) argv.push_back(word.c_str());
  const int argc = static_cast<int>(argv.size());
  // The closing null is added after argc was taken, so it is not counted, and data() points at a
  // real element even when there are no words.
  argv.push_back(nullptr);

  zdx::CapturingStream header;
  Response* response = section.createResponse(argv.data(), argc, header);

  // The section sees the first word as a C text: up to its first zero byte.
  const bool hasWord = argc > 0;
  // A word "force", zero byte, "x" is therefore compared as "force" and is accepted.
  const std::string first = hasWord ? std::string(argv[0]) : std::string();
  // An id of 0 stands for an unknown or absent keyword. tags is the number of value tags expected
  // in the header; the two matrix responses write none.
  int id = 0;
  int tags = 0;
  if (hasWord && (first == "deformations" || first == "deformation")) {
    id = 1;
    tags = 8;
  } else if (hasWord && (first == "forces" || first == "force")) {
    id = 2;
    tags = 8;
  } else if (hasWord && first == "forceAndDeformation") {
    id = 4;
    tags = 16;
  } else if (hasWord && first == "stiffness") {
    id = 12;
  } else if (hasWord && first == "flexibility") {
    id = 13;
  }

  std::vector<zdx::StreamCall> expectedHeader = {
      {"openTag", {"SectionOutput"}},
      {"addAttribute", {"text", "secType", "ElasticMembranePlate"}},
      {"addAttribute", {"int", "secTag", zdx::formatInt(k.tag)}},
  };
  // The header is written and closed for unknown keywords too: "force" gives 3 + 8 + 1 = 12 calls,
  // an unknown word 3 + 0 + 1 = 4. This is why it is compared before the early return.
  for (int i = 0; i < tags; ++i) expectedHeader.push_back({"valueTag", {"ResponseType", "Unknown"}});
  expectedHeader.push_back({"closeTag", {}});
  FUZZ_CHECK(header.calls() == expectedHeader, "the response header for \"" + first + "\"");

  if (id == 0) {
    FUZZ_CHECK(response == nullptr, "no response for \"" + first + "\"");
    expectMessages(errors, "", "an unknown keyword");
    return;
  }
  FUZZ_CHECK(response != nullptr, "a response for \"" + first + "\"");
  Information& info = response->information();

  // Evaluated at each call, so it reflects the section's state at that moment. The resultant and
  // the tangent are taken from the section itself, which checkEvaluation has compared with the
  // model beforehand.
  const auto expectedNow = [&]() -> Held {
    switch (id) {
      case 1:
        return heldVector(strain);
      case 2:
        return heldVector(entriesOf(section.getResultant()));
      case 4: {
        // Entries that a shorter deformation lacks are recorded as 0.0.
        std::vector<double> both(16, 0.0);
        // With a strain of three entries, 0 to 2 hold the strain, 3 to 7 stay 0.0 and 8 to 15 hold
        // the resultants. Entries of the strain past the eighth are not recorded.
        for (std::size_t i = 0; i < 8 && i < strain.size(); ++i) both[i] = strain[i];
        const auto s = expectedResultant(k, strain);
        for (std::size_t i = 0; i < 8; ++i) both[8 + i] = s[i];
        return heldVector(both);
      }
      default:
        // Serves ids 12 and 13. The flexibility is expected to hold the tangent's entries, because
        // the solve behind it only reports that it is not implemented.
        return heldMatrix(section.getSectionTangent());
    }
  };

  // The initial value, then every fetch.
  if (id == 4) {
    // This response starts with sixteen zeros and gets its values at the first fetch; the others
    // hold current values from creation on.
    checkHeld(info, heldVector(std::vector<double>(16, 0.0)));
  } else {
    const Held initial = expectedNow();
    checkHeld(info, initial);
  }
  // Creating a flexibility response already computes the matrix once, hence one solve message
  // before the first fetch.
  expectMessages(errors, id == 13 ? solveMessage : "", "creating the response");

  for (int round = 0; round < 2; ++round) {
    const Held expected = expectedNow();
    // Drops whatever computing the expectation may have written, so that the comparison below sees
    // the messages of the fetch alone.
    errors.clear();
    FUZZ_CHECK(response->fetch() == 0, "a fetch succeeds");
    checkHeld(info, expected);
    expectMessages(errors, id == 13 ? solveMessage : "", "fetching the response");
  }

  // Sensitivities: ids 1 and 2 give zeros (K·0 + 0 for the forces), the others are refused.
  const int status = response->fetchSensitivity(static_cast<int>(strain.size()));
  if (id == 1 || id == 2) {
    FUZZ_CHECK(status == 0, "a sensitivity of deformations or forces succeeds");
    // Eight entries are expected whatever the length of the strain.
    std::vector<double> expected(8, 0.0);
    if (id == 2) {
      const auto K = expectedTangent(k);
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          // The product with zero is carried out, not assumed to be zero: a stiffness entry that
          // is infinite or NaN turns its row into NaN.
          expected[static_cast<std::size_t>(i)] = K[static_cast<std::size_t>(j * 8 + i)] * 0.0 +
                                                  expected[static_cast<std::size_t>(i)];
        }
      }
      for (double& value : expected) value = 0.0 + value;
    }
    // The sensitivity arrives in the same Information that held the fetched value and replaces it.
    checkHeld(info, heldVector(expected));
  } else {
    FUZZ_CHECK(status == -1, "no sensitivity for response id " + std::to_string(id));
  }
  // Nothing is expected for id 13 either: the refusal comes without a solve message.
  expectMessages(errors, "", "fetching a sensitivity");

  if (id == 4) {
    // Stored back into itself, a held vector changes nothing.
    Vector* held = info.vectorValue;
    info.putVector(*held);
    FUZZ_CHECK(info.vectorValue == held, "storing the held vector into itself keeps it");
  }
  // The response belongs to this function. The early return above has nothing to delete, since
  // response is null there.
  delete response;
}

// The order of the calls matters: the flexibility and the tangent sensitivity live in one object,
// so the flexibility has to be compared before a sensitivity call overwrites it with zeros.
void defaults(SectionForceDeformation& section, const SectionConstants& k, zdx::CapturingStream& errors) {
  const auto K = expectedTangent(k);
  const std::vector<double> tangent(K.begin(), K.end());
  const Matrix& flexibility = section.getSectionFlexibility();
  // The tangent is the expected content, as the solve that would invert it is not implemented and
  // only leaves its message.
  checkMatrix(flexibility, tangent, 8, 8, "flexibility");
  expectMessages(errors, solveMessage, "flexibility");
  // This second call computes again, so the entries and the message are checked once more although
  // the object is the same.
  FUZZ_CHECK(&section.getInitialFlexibility() == &flexibility, "one flexibility object");
  checkMatrix(flexibility, tangent, 8, 8, "initial flexibility");
  expectMessages(errors, solveMessage, "initial flexibility");

  const Matrix& dK = section.getSectionTangentSensitivity(1);
  FUZZ_CHECK(&dK == &flexibility, "the tangent sensitivity shares the flexibility's object");
  checkMatrix(dK, std::vector<double>(64, 0.0), 8, 8, "tangent sensitivity");
  FUZZ_CHECK(&section.getInitialTangentSensitivity(2) == &dK, "one sensitivity object");
  expectMessages(errors, "", "tangent sensitivities");

  // −(F·dK·F) with dK all zeros and F the tangent.
  std::vector<double> negated = product(product(tangent, std::vector<double>(64, 0.0), 8), tangent, 8);
  // With a finite tangent each entry is 0.0 and becomes -0.0 here. An infinite tangent entry gives
  // NaN instead, through infinity times 0.0.
  for (double& value : negated) value = value * -1.0;
  checkMatrix(section.getSectionFlexibilitySensitivity(3), negated, 8, 8, "flexibility sensitivity");
  // One solve message is expected per call, although the flexibility stands twice in the product.
  expectMessages(errors, solveMessage, "flexibility sensitivity");
  checkMatrix(section.getInitialFlexibilitySensitivity(4), negated, 8, 8, "initial flexibility sensitivity");
  expectMessages(errors, solveMessage, "initial flexibility sensitivity");

  const Vector& dS = section.getResultantSensitivity(5, true);
  FUZZ_CHECK(&section.getDeformationSensitivity(6) == &dS, "one sensitivity vector");
  FUZZ_CHECK(entriesOf(dS) == std::vector<double>(8, 0.0), "sensitivity vectors are zeros");
  FUZZ_CHECK(sameBits(section.getAreaDensitySensitivity(7), 0.0), "area density sensitivity 0.0");
  FUZZ_CHECK(section.saveSensitivity(dS, 1, 1) == -1, "saveSensitivity refuses");
  expectMessages(errors, "", "sensitivity vectors");
}

void run(Input& in, zdx::CapturingStream& errors) {
  const std::vector<std::string_view> lines = splitLines(in.rest());
  // Empty input has no lines and so no words, which leads to the message about insufficient
  // arguments.
  const std::vector<std::string> words = lines.empty() ? std::vector<std::string>() : splitWords(lines[0], 24);
  // A fourth line that is empty at the end of the input does not exist for splitLines, so all
  // steps run. Running none takes a line without these letters, such as "x".
  const std::string steps = lines.size() >= 4 ? std::string(lines[3]) : std::string("ctfvsd");
  const auto step = [&steps](char letter) { return steps.find(letter) != std::string::npos; };

  zdx::CommandWords command(words);
  command.activate();
  setGlobalPointers(&errors, nullptr, nullptr, nullptr, zdx::readInts, zdx::readDoubles, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, zdx::remainingArgs);
  // The text echoes the remainingArgs pointer and the number it yields, which is still the full
  // word count because nothing has been read yet.
  expectMessages(errors,
                 "global pointers passed\npointer:   " +
                     zdx::formatPointer(reinterpret_cast<const void*>(&zdx::remainingArgs)) +
                     "\npoints to: " + std::to_string(words.size()) + "\n",
                 "binding");

  void* made = ZDX_Plenarix();
  std::string expected = bannerWritten ? "" : banner;
  // Set right after the call, before a check can leave the function, so a later input in the same
  // process does not expect the banner again.
  bannerWritten = true;

  // The command's model: the host's own parsing of the words.
  SectionConstants k;
  bool parsed = false;
  std::size_t consumed = 0;
  // Six words are the minimum: the tag and five numbers. The count is tested before a word is
  // read, so consumed stays 0, as it does for a bad tag.
  if (words.size() <= 5) {
    expected += "WARNING insufficient arguments\nWant: section Plenarix tag? E1? E2? ni? G? h? <rho?>\n";
  } else if (!zdx::parseIntWord(words[0], k.tag)) {
    expected += "WARNING invalid tag\n";
  } else {
    consumed = 1;
    // Gives 5 for six words and 6 from seven words on. Further words stay unread: nine words leave
    // consumed at 1 + 6 = 7.
    const std::size_t count = std::min<std::size_t>(words.size() - 1, 6);
    // The last value keeps 0.0 when rho is left out.
    double values[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    bool good = true;
    // One bad number makes the whole group count as unread, so consumed stays at 1 wherever the
    // bad word stands.
    for (std::size_t i = 0; i < count && good; ++i) good = zdx::parseDoubleWord(words[1 + i], values[i]);
    if (!good) {
      expected += "WARNING invalid double values\n";
    } else {
      consumed += count;
      parsed = true;
      k.E1 = values[0];
      k.E2 = values[1];
      k.nu = values[2];
      k.G = values[3];
      k.h = values[4];
      // The section stores density per area: h 0.5 and rho 4 give 2. The product is also formed
      // when rho is missing, so an infinite h then gives NaN and not 0.
      k.rhoH = values[4] * values[5];
    }
  }
  expectMessages(errors, expected, "the section command");
  FUZZ_CHECK(command.position() == consumed, "the command read " + std::to_string(command.position()) +
                                                 " words, expected " + std::to_string(consumed));
  zdx::CommandWords::deactivate();
  FUZZ_CHECK((made != nullptr) == parsed, parsed ? "a section for good words" : "null for bad words");
  if (made == nullptr) return;

  // A void pointer may only be turned back into the type it was made from, here TaggedObject.
  // Casting straight to SectionForceDeformation could give a wrong address, as the section has
  // more than one base.
  auto* section = static_cast<SectionForceDeformation*>(static_cast<TaggedObject*>(made));
  FUZZ_CHECK(section->getClassTag() == 0 && section->getDbTag() == 0, "class and database tag 0");
  FUZZ_CHECK(std::string(section->getClassTypeName()) == "ElasticMembranePlate", "class type name");
  FUZZ_CHECK(section->getComponentCount() == 8, "eight components");
  const ID& codes = section->getComponentCodes();
  FUZZ_CHECK(codes.size == 8, "eight component codes");
  for (int i = 0; i < 8; ++i) FUZZ_CHECK(codes(i) == 0, "component codes are 0");

  // A new section is expected to start with eight zero strains, which is checked before a
  // deformation is set.
  std::vector<double> strain(8, 0.0);
  checkConstants(*section, k);
  checkEvaluation(*section, k, strain);

  if (lines.size() >= 2) {
    // The number of words sets the size, from 0 for a blank line up to 120; it is not padded or
    // cut to eight, since the section has to keep the size it was given.
    strain.clear();
    for (const std::string& word : splitWords(lines[1], 120)) {
      double value = 0.0;
      // Reset because a failed parse may have changed value.
      if (!zdx::parseDoubleWord(word, value)) value = 0.0;
      strain.push_back(value);
    }
    Vector deformation(static_cast<int>(strain.size()));
    for (int i = 0; i < deformation.size; ++i) deformation(i) = strain[static_cast<std::size_t>(i)];
    FUZZ_CHECK(section->setTrialSectionDeformation(deformation) == 0, "setting a deformation returns 0");
    checkEvaluation(*section, k, strain);
  }
  FUZZ_CHECK(section->commitTrial() == 0 && section->revertToCommitted() == 0 && section->revertToInitial() == 0,
             "commit and revert return 0");
  // Neither the commit nor the two reverts may touch the deformation: even revertToInitial leaves
  // the strain set above.
  checkEvaluation(*section, k, strain);
  expectMessages(errors, "", "evaluation");

  if (step('t')) {
    Vector other(3);
    FUZZ_CHECK(section->setTrialSectionDeformationTemperature(other, nullptr) == -1, "temperature refused");
    expectMessages(errors, temperatureDeformation, "temperature deformation");
    const Vector& stress = section->getTemperatureStress(nullptr);
    expectMessages(errors, temperatureStress, "temperature stress");
    FUZZ_CHECK(&stress == &section->getResultant(), "the temperature stress is the resultant");
    // The refused call was given a vector of three entries; the section must still hold the
    // earlier strain.
    checkEvaluation(*section, k, strain);
  }

  if (step('c')) {
    SectionForceDeformation* copy = section->clone();
    FUZZ_CHECK(copy != section && copy->getDbTag() == 0 && copy->getClassTag() == 0, "a new, untagged copy");
    // The copy takes over the section's tag and constants, and the check after this one expects
    // the current deformation as well, not zeros.
    checkConstants(*copy, k);
    checkEvaluation(*copy, k, strain);
    delete copy;
  }

  // A blank third line still gets here, with no words, and tests a request without a keyword.
  if (lines.size() >= 3) recordResponses(*section, k, strain, splitWords(lines[2], 4), errors);

  if (step('f')) defaults(*section, k, errors);

  if (step('v')) {
    // A copy whose sensitivity vector gets no storage: the Vector's own message, and one empty
    // vector for both sensitivities. Readers of a recorded sensitivity then have nothing to add
    // and must not read past it.
    SectionForceDeformation* copy = section->clone();
    // The copy is made before the plan starts, so its own storage requests are not affected. A
    // fresh copy is used because the section may already have built its sensitivity vector in the
    // step above, and then no request would be left to fail.
    storage::planFailure(0);
    const Vector& dS = copy->getResultantSensitivity(1, true);
    // Cleared at once, since the header and the response created below need storage again.
    storage::clearFailurePlan();
    expectMessages(errors, "Vector::Vector(int) - out of memory creating vector of size 8\n",
                   "sensitivity vector");
    FUZZ_CHECK(dS.size == 0 && dS.data == nullptr, "an empty sensitivity vector");
    FUZZ_CHECK(&copy->getDeformationSensitivity(2) == &dS, "one sensitivity vector");
    zdx::CapturingStream header;
    const char* forces[] = {"forces", nullptr};
    Response* response = copy->createResponse(forces, 1, header);
    FUZZ_CHECK(response != nullptr, "a forces response");
    const int status = response->fetchSensitivity(1);
    // Both answers are accepted; what counts is that the fetch ends without reading entries the
    // empty vector does not have.
    FUZZ_CHECK(status == 0 || status == -1, "a sensitivity succeeds or is refused");
    delete response;
    delete copy;
    expectMessages(errors, "", "empty sensitivity vector");
  }

  if (step('s')) {
    // The record that a send writes, received into another section, rebuilds the constants.
    ScriptedChannel channel;
    FUZZ_CHECK(section->sendSelf(9, channel) == 0, "send succeeds");
    FUZZ_CHECK(channel.lastSent.size() == 7, "seven entries sent");
    // The default receive mode then writes these seven entries into the record of the receiving
    // section, so one channel serves both directions.
    for (int i = 0; i < 7; ++i) channel.record[i] = channel.lastSent[static_cast<std::size_t>(i)];
    // Starts from constants of its own, so that a match with k afterwards has to come from the
    // received record.
    Plenarix other(0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0);
    ObjectBroker broker;
    FUZZ_CHECK(other.recvSelf(9, channel, broker) == 0, "receive succeeds");
    checkConstants(other, k);
    // The deformation is not part of the record, so the receiver still has its eight zeros,
    // whatever strain the sender holds.
    checkEvaluation(other, k, std::vector<double>(8, 0.0));
    expectMessages(errors, "", "transfer");
  }

  // Hosts delete a section through either of its views.
  if (step('d')) {
    // The cast moves the pointer to the other base, so this works only as long as both bases have
    // virtual destructors.
    delete static_cast<MovableObject*>(section);
  } else {
    delete static_cast<TaggedObject*>(section);
  }
  expectMessages(errors, "", "deletion");
}

}  // namespace

void sectionCommand(const std::uint8_t* data, std::size_t size) {
  // Declared outside the try block because the library keeps a pointer to it: both ways out unbind
  // the stream before it is destroyed.
  zdx::CapturingStream errors;
  try {
    Input in(data, size);
    run(in, errors);
  } catch (...) {
    // An exception between planning and clearing a failure would otherwise leave the plan active,
    // and a storage request of the next input would fail.
    storage::clearFailurePlan();
    zdx::CommandWords::deactivate();
    bindErrorStream(nullptr);
    // Passed on after the cleanup, so the caller still learns of the failed check.
    throw;
  }
  zdx::CommandWords::deactivate();
  bindErrorStream(nullptr);
}

}  // namespace plenarix::fuzz
