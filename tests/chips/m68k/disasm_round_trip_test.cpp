// The 680x0 disassembler against GNU binutils as black boxes, for the 68000,
// the 68020 and the 68040: every opcode word, followed by representative
// extension words, is disassembled; the texts go through m68k-linux-gnu-as
// (one run per CPU type over one generated file) and must give back the same
// bytes; and m68k-linux-gnu-objdump must find the same instruction lengths in
// the same bytes. The forms GNU as encodes differently, and the places where
// objdump's view of a CPU type differs, are listed below with their reasons;
// every other difference fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "chips/m68k/disasm.h"

namespace {

namespace fs = std::filesystem;

// A case fills 24 of these bytes and the objdump copy pads the other 40 with nops; the slot size
// must stay above the case size, since run_cases copies a case into its slot without checking.
constexpr uint32_t slot_size = 64;         // bytes per opcode word in the files
constexpr uint32_t slot_origin = 0x10000;  // keeps backward branches above 0

// ---- the instructions

// Extension words after the opcode: small values that make canonical
// immediates, displacements, brief index words and absolute addresses.
constexpr uint16_t extension_pattern[11] = {0x0012, 0x0034, 0x0056, 0x0078, 0x009A, 0x00BC,
                                            0x00DE, 0x0011, 0x0022, 0x0033, 0x0044};

// Forms whose first extension word is a command or register selector get one
// that names a real encoding (reserved bits clear).
struct first_word_rule {
  // A rule applies when (opcode & mask) == match. Its two words then replace the first two words
  // of extension_pattern, and the other nine stay.
  uint16_t mask;
  uint16_t match;
  uint16_t first;  // the first extension word
  uint16_t second;
};
// The first matching row wins, so order matters. 0x0CFC fits both the cas2 row (& 0xF9FF = 0x08FC)
// and the cas row (& 0xF9C0 = 0x08C0), and 0x0EFC fits the moves row as well; cas2 must stay above
// cas, and cas above moves.
constexpr first_word_rule first_word_rules[] = {
    {0xFFC0, 0x4C00, 0x1000, 0x0034},  // mulu.l <ea>, D1
    {0xFFC0, 0x4C40, 0x1000, 0x0034},  // divul.l <ea>, D0:D1
    {0xFFC0, 0x00C0, 0x1800, 0x0034},  // chk2 <ea>, D1
    {0xFFC0, 0x02C0, 0x1800, 0x0034}, {0xFFC0, 0x04C0, 0x1800, 0x0034},
    {0xF9FF, 0x08FC, 0x8001, 0x9042},  // cas2 D1:D2, D0:D1, (A0):(A1)
    {0xF9C0, 0x08C0, 0x0042, 0x0034},  // cas D2, D1, <ea>
    {0xFF00, 0x0E00, 0x1800, 0x0034},  // moves D1, <ea>
    {0xFFFE, 0x4E7A, 0x0801, 0x0034},  // movec VBR
    {0xFFC0, 0xF200, 0x4022, 0x0034},  // fadd.l <ea>, FP0
    {0xFFC0, 0xF000, 0x4000, 0x0034},  // pmove <ea>, tc
    {0xFFF8, 0xF620, 0x9000, 0x0034},  // move16 (Ay)+, (A1)+
    {0xF1C0, 0xF040, 0x0001, 0x0034},  // cpScc, cpDBcc, cpTRAPcc: condition eq
};

// Returns 24 bytes, high byte of each word first. For opcode 0x4C00 the first rule applies and the
// result starts 4C 00 10 00 00 34 00 56; an opcode without a rule gets the plain pattern, 00 12 00
// 34 and so on.
std::vector<uint8_t> instruction_bytes(uint32_t opcode) {
  uint16_t words[12] = {static_cast<uint16_t>(opcode)};
  for (int i = 0; i < 11; ++i) words[i + 1] = extension_pattern[i];
  for (const first_word_rule& rule : first_word_rules) {
    if ((opcode & rule.mask) == rule.match) {
      words[1] = rule.first;
      words[2] = rule.second;
      break;
    }
  }
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  }
  return bytes;
}

// ---- from the disassembler's text to GNU as

bool starts_with(const std::string& s, const char* prefix) {
  // With a start position of 0, rfind can match only at the beginning, so the rest of the string
  // is not searched.
  return s.rfind(prefix, 0) == 0;
}

// The search resumes behind the inserted text, so a replacement that contains the searched string
// is not replaced again. The searched string must not be empty, or the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Takes the condition letters alone, as in "eq" from "beq". The "ra" of bra and the "sr" of bsr
// are not in the list, so to_gas tests those two names itself.
bool is_condition(const std::string& c) {
  static const char* const names[] = {"hi", "ls", "cc", "cs", "ne", "eq", "vc",
                                      "vs", "pl", "mi", "ge", "lt", "gt", "le"};
  for (const char* n : names) {
    if (c == n) return true;
  }
  return false;
}

// (d16,An) keeps its 16-bit displacement even when it is 0.
std::string word_displacements(const std::string& s) {
  // Matches only after to_gas has turned "$" into "0x": "(0x12,A0)" becomes "(0x12.w,A0)".
  // Displacements on PC and operands with an index register do not fit the pattern and stay as
  // they are.
  static const std::regex displacement(R"(\((-?0x[0-9a-f]+),(A[0-7])\))");
  return std::regex_replace(s, displacement, "($1.w,$2)");
}

// The text in GNU as's syntax, or nothing where it has none.
std::optional<std::string> to_gas(std::string text, uint32_t length) {
  // Whatever follows a semicolon is a remark, not part of the instruction; without a semicolon,
  // find gives npos and the whole text is kept.
  text = text.substr(0, text.find(';'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (starts_with(text, "dc.w")) return ".short 0x" + text.substr(text.find('$') + 1);
  // These texts name no instruction that could be assembled. Returning nothing leaves bytes_equal
  // false, so check() asks for a list row that explains the word.
  for (const char* none : {"INVALID", "?", "MMU 001 group", "[unknown form]", "illegal scope"}) {
    if (text.find(none) != std::string::npos) return std::nullopt;
  }
  if (starts_with(text, "movec") && text.find('$') != std::string::npos) return std::nullopt;
  // The mnemonic ends at the first blank. A text without one, such as "nop", is all mnemonic and
  // gets empty operands, which the trap tests below rely on.
  const size_t blank = text.find(' ');
  std::string mnemonic = text.substr(0, blank);
  std::string operands = blank == std::string::npos ? "" : text.substr(blank);
  while (!operands.empty() && operands.front() == ' ') operands.erase(0, 1);
  // Has to come before the branch and displacement steps, because both look for "0x".
  operands = replace_all(operands, "$", "0x");
  // Coprocessor 1 is the floating-point unit; the others have no syntax.
  if (!mnemonic.empty() && isdigit(static_cast<unsigned char>(mnemonic[0]))) {
    // The leading digit is the coprocessor number, so "1trapeq" becomes "ftrapeq". This must
    // happen before the tests for "fb", "ftrap" and "fdb", which would not recognise the digit
    // form.
    if (mnemonic[0] != '1' || starts_with(mnemonic, "1gen")) return std::nullopt;
    mnemonic = "f" + mnemonic.substr(1);
  }
  // Asking for exactly three letters keeps bit instructions such as bset and bchg from being taken
  // for branches.
  const bool branch =
      (mnemonic == "bra" || mnemonic == "bsr" ||
       (mnemonic.size() == 3 && mnemonic[0] == 'b' && is_condition(mnemonic.substr(1))));
  // The size comes from the length read: 2 bytes hold the displacement in the opcode word, 4 add
  // one word, 6 add a long. Without a suffix GNU as would pick a size by itself and could return
  // different bytes.
  if (branch) mnemonic += length == 2 ? ".s" : length == 4 ? ".w" : ".l";
  if (starts_with(mnemonic, "fb") && length == 6) mnemonic += ".l";
  // Plain "trap" has four letters and is left out by the size test, "trapv" by its lack of
  // operands. What remains is TRAPcc with an operand: 2 opcode bytes plus 2 make 4 for .w, plus 4
  // make 6 for .l.
  if (starts_with(mnemonic, "trap") && mnemonic.size() > 4 && !operands.empty()) {
    mnemonic += length == 4 ? ".w" : ".l";
  }
  // FTRAPcc has a condition word after the opcode, so its lengths are two bytes more than
  // TRAPcc's: 6 for a word operand and 8 for a long one.
  if (starts_with(mnemonic, "ftrap") && !operands.empty()) mnemonic += length == 6 ? ".w" : ".l";
  const bool targets = branch || starts_with(mnemonic, "db") || starts_with(mnemonic, "fb") ||
                       starts_with(mnemonic, "fdb");
  if (targets) {
    // The target is the last number in the operands, so "D0,0x10034" becomes "D0,base+0x10034".
    // The label base is at address 0 of the section, which keeps the value and makes the target
    // relative to the section. The operands must contain a number: insert throws on npos.
    const size_t at = operands.rfind("0x");
    operands.insert(at, "base+");
  }
  // The target is taken as bare hexadecimal digits here, so the prefix is added together with the
  // label. The general target step above does not cover these mnemonics.
  if (starts_with(mnemonic, "pb")) {
    operands = "base+0x" + operands;
    if (length == 6 && (text.find("pb") == 0)) mnemonic += ".l";
  }
  // With no blank before the parenthesis, the operands ended up in the mnemonic. The 6 is the
  // length of "pflush": "pflush(A0)" splits into "pflush" and "(A0)". The next block does the same
  // with the 7 letters of "pflushn".
  if (starts_with(mnemonic, "pflush(")) {
    operands = mnemonic.substr(6);
    mnemonic = "pflush";
  }
  if (starts_with(mnemonic, "pflushn(")) {
    operands = mnemonic.substr(7);
    mnemonic = "pflushn";
  }
  if (starts_with(mnemonic, "move16")) operands = replace_all(operands, "#", "");
  // The operands start with the cache scope as a digit, which indexes the table: "1,(A0)" becomes
  // "dc,(A0)". The digit must be 0 to 3, and the texts with "illegal scope" have already left
  // above.
  if (starts_with(mnemonic, "cinv") || starts_with(mnemonic, "cpush")) {
    static const char* const caches[4] = {"nc", "dc", "ic", "bc"};
    operands = caches[operands[0] - '0'] + operands.substr(1);
  }
  // FTST has a source but no destination, so everything from the first comma on is dropped.
  if (mnemonic == "ftst.x") operands = operands.substr(0, operands.find(','));
  // Floating-point register lists are written with blanks between the items.
  static const std::regex fp_list(R"((FP[0-7]) (?=FP[0-7]))");
  // The lookahead leaves the second register unconsumed, so it can start the next match: "FP0 FP1
  // FP2" becomes "FP0/FP1/FP2" in one pass.
  operands = std::regex_replace(operands, fp_list, "$1/");
  operands = replace_all(operands, "FP7 ,", "FP7,");
  // A list followed by another operand still has a blank after its last register: "FP0/FP1 ,-(A7)"
  // becomes "FP0/FP1,-(A7)".
  for (char r = '0'; r <= '7'; ++r) {
    operands = replace_all(operands, std::string("FP") + r + " ,", std::string("FP") + r + ",");
  }
  // A register list may start with the separator itself. It is removed here at the start of the
  // operands and in the next line after a comma.
  if (starts_with(operands, "/")) operands.erase(0, 1);
  operands = replace_all(operands, ", /", ", ");
  operands = replace_all(operands, " {", "{");
  operands = word_displacements(operands);
  return "\t" + mnemonic + " " + operands;
}

// ---- running the binutils

bool have_tool(const std::string& name) {
  // Asks the shell to look the name up in PATH; the tool itself is not run.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty string. If a tool wrote nothing, the results
// therefore keep their defaults and show up as differences in check().
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The type number goes to the disassembler and is also the bit position tested in
// known_difference::cpu_types; the two strings make the tools decode for the matching processor.
struct cpu_run {
  uint32_t cpu_type;
  const char* as_options;
  const char* objdump_machine;
};

void PrintTo(const cpu_run& cpu, std::ostream* out) {
  *out << "CPU type " << cpu.cpu_type;
}

// One opcode word's outcome.
struct word_result {
  // run_cases fills text, gas and length while it writes the source, and the other fields when it
  // reads the tools' output. Their defaults mean "no result", so a word that a tool skipped counts
  // as different.
  std::string text;
  std::optional<std::string> gas;
  uint32_t length = 0;
  int assembled_length = -1;  // -1: as rejected the line or it has no syntax
  bool bytes_equal = false;
  std::string as_error;
  uint32_t objdump_length = 0;
};

class round_trip : public ::testing::TestWithParam<cpu_run> {
 protected:
  // Missing tools fail the test instead of skipping it. A fatal failure here keeps the test body
  // from running, and dir_ stays empty.
  void SetUp() override {
    if (!have_tool("m68k-linux-gnu-as") || !have_tool("m68k-linux-gnu-objdump")) {
      GTEST_FAIL() << "GNU binutils for m68k are missing (Debian package "
                      "binutils-m68k-linux-gnu)";
    }
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that it
    // may change.
    std::string pattern = (fs::temp_directory_path() / "kx_m68k_disasm_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // An empty dir_ means that SetUp did not get as far as making the directory. Setting
    // KX_KEEP_DISASM_FILES to any value leaves the generated files in place for inspection.
    if (!dir_.empty() && getenv("KX_KEEP_DISASM_FILES") == nullptr) fs::remove_all(dir_);
  }

  // Disassembles and assembles each case (an opcode word and the words after
  // it) in a slot of its own; case n's slot lies at slot_origin + n * 64.
  std::vector<word_result> run_cases(const cpu_run& cpu,
                                     const std::vector<std::vector<uint8_t>>& cases);

  fs::path dir_;
};

std::vector<word_result> round_trip::run_cases(const cpu_run& cpu,
                                               const std::vector<std::vector<uint8_t>>& cases) {
  // All cases share one source file, so each tool runs once instead of once per opcode word. The
  // results come back in the order of the cases, and an index into one is an index into the other.
  const uint32_t count = static_cast<uint32_t>(cases.size());
  std::vector<word_result> results(count);
  std::string source = "base:\n";
  std::string original(count * slot_size, '\0');
  // Needs one entry for each line written to the source, so every addition to source below has a
  // push_back of its own. A line added without one would pin later errors on the wrong case.
  std::vector<uint32_t> word_of_line;  // source line number - 1 -> word
  word_of_line.push_back(0);
  for (uint32_t w = 0; w < count; ++w) {
    const std::vector<uint8_t>& bytes = cases[w];
    // The disassembler gets the address where the .org below puts the instruction, because branch
    // targets are shown as addresses and must assemble back to the same displacement.
    const uint32_t address = slot_origin + w * slot_size;
    char out[m68k_dasm_text_size];
    word_result& r = results[w];
    r.length =
        m68k_dasm_bytes(out, address, bytes.data(), bytes.data() + bytes.size(), cpu.cpu_type);
    r.text = out;
    r.gas = to_gas(r.text, r.length);
    char org[48];
    // Setting the position anew for each case keeps a rejected or differently sized instruction
    // from moving the ones after it. Case 2 starts at 0x10080.
    snprintf(org, sizeof org, "\t.org 0x%x\n", address);
    source += org;
    word_of_line.push_back(w);
    if (r.gas) {
      source += *r.gas + "\n";
      word_of_line.push_back(w);
    }
    // The label stands directly behind the instruction, so its address minus the slot's start is
    // the assembled length.
    source += "e" + std::to_string(w) + ":\n";
    word_of_line.push_back(w);
    // objdump's copy: the bytes, then nops up to the next slot so that its
    // decoding is back in step by then.
    char* slot = original.data() + w * slot_size;
    for (uint32_t i = 0; i < slot_size; i += 2) {
      slot[i] = 0x4E;
      slot[i + 1] = 0x71;
    }
    std::copy(bytes.begin(), bytes.end(), slot);
  }
  const fs::path s_file = dir_ / "all.s";
  const fs::path o_file = dir_ / "all.o";
  const fs::path bin_file = dir_ / "all.bin";
  const fs::path original_file = dir_ / "original.bin";
  // The unnamed stream is closed at the end of the statement, so the file is complete before a
  // tool opens it. The same holds for the next line.
  std::ofstream(s_file) << source;
  std::ofstream(original_file, std::ios::binary) << original;

  // -Z makes as write the object file even when it rejects lines, which some cases cause on
  // purpose. --register-prefix-optional lets registers be written as D0 instead of %d0.
  const std::string as_command = std::string("m68k-linux-gnu-as -Z --register-prefix-optional ") +
                                 cpu.as_options + " " + s_file.string() + " -o " + o_file.string() +
                                 " 2>" + (dir_ / "as.err").string();
  std::system(as_command.c_str());
  // The raw .text section starts at address 0, so an offset in this file equals a label's address.
  // In original.bin the slots start at offset 0 instead, without slot_origin.
  std::system(
      ("m68k-linux-gnu-objcopy -O binary -j .text " + o_file.string() + " " + bin_file.string())
          .c_str());
  std::system(("m68k-linux-gnu-nm " + o_file.string() + " >" + (dir_ / "nm.txt").string()).c_str());
  std::system((std::string("m68k-linux-gnu-objdump -D -b binary -m ") + cpu.objdump_machine + " " +
               original_file.string() + " >" + (dir_ / "objdump.txt").string())
                  .c_str());

  // Lines as rejected.
  std::istringstream errors(read_file(dir_ / "as.err"));
  std::map<uint32_t, std::string> rejected;
  for (std::string line; std::getline(errors, line);) {
    // Messages look like "all.s:3: Error: ...". The heading "all.s: Assembler messages:" also
    // contains ".s:", but no number follows and sscanf turns it down.
    const size_t colon = line.find(".s:");
    unsigned number = 0;
    if (colon == std::string::npos || sscanf(line.c_str() + colon + 3, "%u:", &number) != 1) {
      continue;
    }
    // Warnings are passed over, since the line was still assembled. For an instruction on line n,
    // counted from 1, entry n belongs to the label line after it, which is the same case.
    if (number < word_of_line.size() && line.find("Error") != std::string::npos) {
      rejected[word_of_line[number]] = line.substr(line.find("Error"));
    }
  }
  // Ends of the assembled instructions.
  const std::string assembled = read_file(bin_file);
  std::istringstream symbols(read_file(dir_ / "nm.txt"));
  for (std::string line; std::getline(symbols, line);) {
    unsigned end = 0;
    unsigned w = 0;
    // Accepts nm lines such as "00149c42 t e20081"; the label base does not fit the format and is
    // skipped.
    if (sscanf(line.c_str(), "%x t e%u", &end, &w) != 2 || w >= count) continue;
    word_result& r = results[w];
    // The end label exists even when nothing was assembled in front of it, so its distance would
    // be no real length. assembled_length stays -1 and bytes_equal stays false.
    if (!r.gas || rejected.count(w)) {
      if (rejected.count(w)) r.as_error = rejected[w];
      continue;
    }
    const uint32_t start = slot_origin + w * slot_size;
    r.assembled_length = static_cast<int>(end - start);
    // The range tests come first because compare throws when its start lies beyond the string.
    // Equal lengths are required too, so a shorter or longer encoding with the same first bytes
    // does not pass.
    r.bytes_equal = end >= start && end <= assembled.size() && end - start == r.length &&
                    assembled.compare(start, r.length, original, w * slot_size, r.length) == 0;
  }
  // objdump's lengths: the distance from a slot's first instruction to the next.
  std::istringstream listing(read_file(dir_ / "objdump.txt"));
  // Stands for "no instruction line seen yet".
  uint32_t previous = 0xFFFFFFFF;
  for (std::string line; std::getline(listing, line);) {
    // An instruction line has a tab after the address and another before the mnemonic. objdump
    // continues long instructions on lines that hold only bytes; without the second tab they are
    // skipped, or they would cut the length short.
    const size_t colon = line.find(":\t");
    unsigned address = 0;
    if (colon == std::string::npos || line.find('\t', colon + 2) == std::string::npos ||
        sscanf(line.c_str(), " %x:", &address) != 1) {
      continue;
    }
    // Only a line that starts exactly on a slot gives a length: 0x40 followed by 0x46 sets 6 for
    // case 1. If decoding runs across a slot's start, that case keeps 0 and is reported as a
    // difference.
    if (previous != 0xFFFFFFFF && previous % slot_size == 0 && previous / slot_size < count) {
      results[previous / slot_size].objdump_length = address - previous;
    }
    previous = address;
  }
  return results;
}

// ---- what may differ, and why

enum class difference { round_trip, length };

struct known_difference {
  difference kind;
  // Bit n stands for CPU type n, so 1 << 4 selects type 4. A row without the bit of the type under
  // test is ignored.
  uint32_t cpu_types;   // bit per CPU type
  // Searched for anywhere in the text as the disassembler wrote it, not in the GNU form; a pattern
  // meant for the mnemonic needs its "^".
  const char* pattern;  // a regex on the disassembler's text
  const char* reason;
};

// Covers the three types instantiated at the end. A further type needs its bit here and in each
// row that should apply to it.
constexpr uint32_t all_types = (1 << 1) | (1 << 4) | (1 << 9);

constexpr uint32_t t68000 = 1 << 1;
constexpr uint32_t t68020 = 1 << 4;
constexpr uint32_t t68040 = 1 << 9;

// Texts without GNU syntax count as round-trip differences and must be
// listed here too.
const known_difference known_differences[] = {
    // GNU as's own choices of an equivalent encoding.
    {difference::round_trip, all_types, R"(^(add|sub|and|or|cmp)\.[bwl] +#)",
     "op #<data>, Dn: GNU as encodes the immediate form (ADDI, SUBI, ANDI, ORI, CMPI) or "
     "ADDQ/SUBQ"},
    {difference::round_trip, t68040, R"(^(cinva|cpusha) )",
     "CINVA/CPUSHA: the register field is ignored by the processor and not shown"},
    // Texts that no assembler takes.
    {difference::round_trip, t68020 | t68040, R"(^[02-7][a-z])",
     "coprocessor interface of coprocessors 0 and 2-7: no assembler syntax"},
    {difference::round_trip, t68020 | t68040, R"(^1gen )",
     "cpGEN of coprocessor 1: its command word is shown as a raw long"},
    {difference::round_trip, all_types, R"(\?)",
     "reserved coprocessor conditions and unknown floating-point opmodes are shown as '?'"},
    {difference::round_trip, all_types, R"(^MMU 001 group)",
     "PScc/PTRAPcc words of the PMMU are shown as a group name"},
    {difference::round_trip, all_types, R"(INVALID)",
     "operand fields 61-63 in forms without a class test"},
    {difference::round_trip, t68040, R"(illegal scope)", "CINV/CPUSH with scope 0"},
    {difference::round_trip, t68000 | t68040, R"(^(pmove|pvalid|pflushr|ptest|pload|pb))",
     "PMMU forms have no CPU gate; GNU as takes them only for a 68020 with a 68851, or a 68030"},
    {difference::round_trip, all_types, R"(^pmove \[unknown form\])",
     "PMMU command words that no form has"},
    {difference::round_trip, t68040, R"(^f[a-z]+\.l +A[0-7],)",
     "the floating-point general form has no class test: an An source is shown"},
    {difference::round_trip, t68020 | t68040, R"(^frestore #)",
     "cpRESTORE's classes admit #<data>, which FRESTORE has not"},
    {difference::round_trip, t68040, R"(^pflusha)",
     "PFLUSHA/PFLUSHAN: the register field is ignored by the processor and not shown"},
    {difference::round_trip, t68020, R"(^pb[a-z]{2} )",
     "PMMU branches: GNU as has no long PBcc, PDBcc is written as pb<cc> and its target, and a "
     "condition with bits 5-4 set (reserved) is written by its bits 3-0"},

    // Where objdump's view differs.
    {difference::length, t68000, R"(^dc\.w +\$f)",
     "line 1111 on the 68000: objdump's 68000 still decodes coprocessor and floating-point forms"},
    {difference::length, t68020, R"(^dc\.w +\$f2)",
     "the floating-point general form is written for the 68030 and 68040 only; objdump's 68020 "
     "decodes it as a 68881 instruction"},
    {difference::length, all_types, R"(^dc\.w \$4afd)",
     "objdump decodes $4afd as the swbeg pseudo-instruction of its own"},
    {difference::length, all_types, R"(INVALID)",
     "operand fields 61-63: the form is still written with its extension word, objdump stops "
     "at the opcode"},
    {difference::length, t68020 | t68040, R"(^[02-7][a-z])",
     "coprocessors 0 and 2-7: objdump decodes no instruction of theirs"},
    {difference::length, all_types, R"(\?)",
     "reserved coprocessor conditions: objdump decodes no instruction"},
    {difference::length, all_types, R"(^MMU 001 group)",
     "PScc/PTRAPcc words of the PMMU: only the opcode word is read"},
    {difference::length, t68020 | t68040, R"(^1trap[a-z]+ +#)",
     "objdump's FTRAPcc.W and .L consume no operand (its next line shows the operand as code)"},
    {difference::length, all_types, R"(^pb[a-z]{2} )",
     "PMMU branch conditions with bits 5-4 set (reserved) are written by bits 3-0; objdump "
     "decodes no instruction"},
    {difference::length, t68020 | t68040, R"(^frestore #)",
     "cpRESTORE's classes admit #<data>, which FRESTORE has not"},
    {difference::length, t68040, R"(^f[a-z]+\.l +A[0-7],)",
     "the floating-point general form has no class test: an An source is shown"},
};

std::string hex4(uint32_t w) {
  char s[8];
  snprintf(s, sizeof s, "%04x", w);
  return s;
}

// Fails for every difference that no row of the list explains, and prints
// how many each row explained.
void check(const cpu_run& cpu, const std::vector<word_result>& results,
           const std::vector<std::vector<uint8_t>>& cases, const known_difference* list,
           size_t list_size) {
  // Compiled once up front, because the loop below may try each pattern on tens of thousands of
  // texts.
  std::vector<std::regex> patterns;
  for (size_t i = 0; i < list_size; ++i) patterns.emplace_back(list[i].pattern);
  std::vector<int> counts(list_size, 0);
  int unexplained = 0;
  int round_trips = 0;
  int no_syntax = 0;
  for (size_t w = 0; w < results.size(); ++w) {
    const word_result& r = results[w];
    // Both kinds are judged separately, so a word that differs in both needs a row of each kind.
    for (difference kind : {difference::round_trip, difference::length}) {
      bool differs;
      if (kind == difference::round_trip) {
        // A text without GNU syntax has bytes_equal false as well, so it also has to be explained
        // by a row.
        differs = !r.bytes_equal;
        if (!r.gas) ++no_syntax;
        if (r.bytes_equal) ++round_trips;
      } else {
        differs = r.objdump_length != r.length;
      }
      if (!differs) continue;
      bool explained = false;
      // Stops at the first row that fits. When patterns overlap, the earlier row gets the count
      // and the later one may show fewer than it matches.
      for (size_t i = 0; i < list_size && !explained; ++i) {
        if (list[i].kind == kind && (list[i].cpu_types & (1u << cpu.cpu_type)) &&
            std::regex_search(r.text, patterns[i])) {
          ++counts[i];
          explained = true;
        }
      }
      // Only the first 100 are printed, but the counter goes on, so the final expectation and its
      // number cover them all.
      if (!explained && ++unexplained <= 100) {
        ADD_FAILURE() << (kind == difference::round_trip ? "round trip " : "length ")
                      << hex4((cases[w][0] << 8) | cases[w][1]) << " "
                      << hex4((cases[w][2] << 8) | cases[w][3]) << " [" << r.text << "] length "
                      << r.length << " as [" << r.gas.value_or("-") << "] assembled "
                      << r.assembled_length << " " << r.as_error << " objdump " << r.objdump_length;
      }
    }
  }
  printf("type %u: %d of %zu round-trip byte for byte, %d have no assembler syntax\n", cpu.cpu_type,
         round_trips, results.size(), no_syntax);
  // Rows that explained nothing are left out, so a row missing from this list was not needed for
  // this CPU type.
  for (size_t i = 0; i < list_size; ++i) {
    if (counts[i] != 0) printf("  %6d  %s\n", counts[i], list[i].reason);
  }
  EXPECT_EQ(unexplained, 0);
}

// The cases are made in opcode order, so the index of a case is its opcode word.
TEST_P(round_trip, every_opcode_word) {
  const cpu_run cpu = GetParam();
  std::vector<std::vector<uint8_t>> cases;
  for (uint32_t w = 0; w < 0x10000; ++w) cases.push_back(instruction_bytes(w));
  check(cpu, run_cases(cpu, cases), cases, known_differences, std::size(known_differences));
}

// Full-format index words (68020 on) on An and on PC.
std::vector<std::vector<uint8_t>> full_format_cases() {
  // Builds 528 cases: 2 opcodes, 2 index registers and 2 scales, times 3 base sizes, times 22
  // allowed pairs of suppression and indirection (7 for each of the two without index suppression,
  // 4 for each of the two with it).
  std::vector<std::vector<uint8_t>> cases;
  for (uint32_t opcode : {0x2030u, 0x203Bu}) {
    for (uint32_t index : {0x1000u, 0xA800u}) {  // D1.w, A2.l
      for (uint32_t scale : {0u, 0x0400u}) {     // *1, *4
        // 0x80 suppresses the base register, 0x40 the index register and 0xC0 both.
        for (uint32_t suppress : {0u, 0x80u, 0x40u, 0xC0u}) {
          for (uint32_t base_size = 1; base_size <= 3; ++base_size) {
            for (uint32_t indirection = 0; indirection < 8; ++indirection) {
              // Leaves out the reserved encodings: indirection 4, and 5 to 7 when the index is
              // suppressed, as there is no index left to add after the indirection.
              if (indirection == 4 || ((suppress & 0x40) && indirection > 4)) continue;
              // For D1.w, scale *4, nothing suppressed, base size 2 and indirection 2 this gives
              // 0x1000 | 0x400 | 0x100 | 0x20 | 2 = 0x1522.
              const uint32_t ext =
                  index | scale | 0x100 | suppress | (base_size << 4) | indirection;
              std::vector<uint16_t> words = {static_cast<uint16_t>(opcode),
                                             static_cast<uint16_t>(ext)};
              // Size 1 means no base displacement and adds no word; 2 adds one word and 3 adds
              // two. The displacement words must come before the outer ones: 0x1522 is followed by
              // 0x0123 and then 0x0234.
              if (base_size == 2) words.push_back(0x0123);
              if (base_size == 3) words.insert(words.end(), {0x0001, 0x2345});
              // The low two bits give the outer displacement's size for pre-indexed (1 to 3) and
              // post-indexed (5 to 7) forms alike: 2 is a word, 3 a long, 1 none.
              if ((indirection & 3) == 2) words.push_back(0x0234);
              if ((indirection & 3) == 3) words.insert(words.end(), {0x0002, 0x3456});
              while (words.size() < 12) words.push_back(0x4E71);
              std::vector<uint8_t> bytes;
              for (uint16_t w : words) {
                bytes.push_back(static_cast<uint8_t>(w >> 8));
                bytes.push_back(static_cast<uint8_t>(w));
              }
              cases.push_back(bytes);
            }
          }
        }
      }
    }
  }
  return cases;
}

// All rows are of the round-trip kind, so objdump has to agree on the length of each full-format
// case. The patterns with "(?!" match texts in which the named registers do not appear.
const known_difference full_format_differences[] = {
    {difference::round_trip, t68020 | t68040,
     R"(^move\.l  \((-?\$[0-9a-f]{1,2},)?(A0|PC),[AD][0-9]\.[wl](\*4)?\), D0$)",
     "no memory indirection, nothing suppressed and no displacement or one of 8 bits: GNU as "
     "encodes the brief index word"},
    {difference::round_trip, t68020 | t68040, R"(^move\.l  0, D0$)",
     "the text \"0\" of the zero operand"},
    {difference::round_trip, t68020 | t68040, R"(^move\.l  \((?!.*(A0|PC)))",
     "base register suppressed: the text does not show which (An or PC); GNU as takes the An "
     "form, a lone displacement as an absolute address, and has no syntax for \"[]\""},
    {difference::round_trip, t68020 | t68040, R"(^move\.l  \((?!.*(D1|A2)))",
     "index suppressed: its register and scale fields are not shown, GNU as writes 0 there"},
};

// A suite name of its own lets these cases run with a different set of CPU types while sharing the
// fixture's directory and run_cases.
class full_format_round_trip : public round_trip {};

TEST_P(full_format_round_trip, full_format_index_words) {
  const cpu_run cpu = GetParam();
  const std::vector<std::vector<uint8_t>> cases = full_format_cases();
  check(cpu, run_cases(cpu, cases), cases, full_format_differences,
        std::size(full_format_differences));
}

// -m68851 adds the PMMU instructions to the 68020 for as; the other two runs have none, which is
// why known_differences excuses the PMMU texts there.
INSTANTIATE_TEST_SUITE_P(m68k_disasm, round_trip,
                         ::testing::Values(cpu_run{1, "-m68000", "m68k:68000"},
                                           cpu_run{4, "-m68020 -m68851", "m68k:68020"},
                                           cpu_run{9, "-m68040", "m68k:68040"}),
                         [](const auto& info) {
                           return "type_" + std::to_string(info.param.cpu_type);
                         });

// The 68000 is left out because full-format index words exist only from the 68020 on.
INSTANTIATE_TEST_SUITE_P(m68k_disasm, full_format_round_trip,
                         ::testing::Values(cpu_run{4, "-m68020 -m68851", "m68k:68020"},
                                           cpu_run{9, "-m68040", "m68k:68040"}),
                         [](const auto& info) {
                           return "type_" + std::to_string(info.param.cpu_type);
                         });

}  // namespace
