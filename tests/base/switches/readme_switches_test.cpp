// The README's list of environment switches is the table's, name and default.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/switches/switches.h"

namespace {

std::string readme_line(const switch_row& row) {
  return "- `" + std::string(row.name) + "` (" + std::string(switch_kind_name(row.kind)) +
         ", default " + std::string(row.default_text) + "): " + std::string(row.description);
}

// The lines of the README's "Environment switches" section that list a switch.
std::string readme_section(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string listed;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Environment switches";
    if (inside && line.rfind("- `", 0) == 0) listed += line + "\n";
  }
  return listed;
}

}  // namespace

TEST(readme_switches, the_readme_lists_every_switch_of_the_table) {
  std::ifstream file(KX_README);
  ASSERT_TRUE(file) << KX_README;
  std::stringstream text;
  text << file.rdbuf();
  std::string wanted;
  for (const switch_row& row : switch_table()) wanted += readme_line(row) + "\n";
  EXPECT_EQ(readme_section(text.str()), wanted)
      << "the README's section \"Environment switches\" should list, in this order:\n"
      << wanted;
}
