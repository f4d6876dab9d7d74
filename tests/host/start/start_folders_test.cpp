// The folder rules: typed folders, the data and keep folders, the ROM folder,
// the portable marker and the exact-length read.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/start/start_folders.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Pins down how the start-up turns typed text, environment values and marker files into folders.
// Nearly all rules are called as functions of their arguments, so home, environment and base
// folder are passed in as plain text and most cases need no real folder; an empty base is the
// exception, since it brings in the process's current folder. The marker and exact-read tests work
// on real files under a temporary folder. Absent values matter throughout: null, empty and blank
// text each have expected results here.
TEST(start_folders, typed_folders_resolve_to_clean_absolute_paths) {
  const std::string current = fs::current_path().string();
  struct row {
    const char* text;
    const char* base;
    std::string resolved;
  };
  // Blanks alone give no folder, and blanks after the text are dropped, but a leading blank is
  // part of the name, so " lead" becomes "/data/ lead". Quotes go only as a pair: a lone quote
  // stays a folder name. Dots are resolved after joining, so "../roms/./set" under /data/inner
  // climbs to /data/roms/set.
  const row table[] = {
      {"", "/data", ""},
      {" \t ", "/data", ""},
      {"\"/games/my roms/\"  ", "", "/games/my roms"},
      {"'/games/x'", "", "/games/x"},
      {"\"", "/data", "/data/\""},
      {"roms", "/data", "/data/roms"},
      {"../roms/./set", "/data/inner", "/data/roms/set"},
      {"roms", "", current + "/roms"},
      {" lead", "/data", "/data/ lead"},
      {"/", "/data", "/"},
      {"/a//b/", "", "/a/b"},
  };
  for (const row& r : table)
    EXPECT_EQ(resolve_folder_path(r.text, r.base, "/home/p"), r.resolved) << r.text;
  EXPECT_EQ(resolve_folder_path("~", "", "/home/p/"), "/home/p");
  EXPECT_EQ(resolve_folder_path("~/roms", "", "/home/p"), "/home/p/roms");
  // A backslash after "~" also counts as the end of the home part, and it stays in the result as
  // it was typed.
  EXPECT_EQ(resolve_folder_path("~\\roms", "/data", "/home/p"), "/home/p\\roms");
  EXPECT_EQ(resolve_folder_path("~x", "/data", "/home/p"), "/data/~x");
  // Without a home folder "~" is a folder name like any other.
  EXPECT_EQ(resolve_folder_path("~/roms", "/data", nullptr), "/data/~/roms");
  // An empty home folder counts as none; otherwise "~/roms" would turn into "/roms" at the root.
  EXPECT_EQ(resolve_folder_path("~/roms", "/data", ""), "/data/~/roms");
}

TEST(start_folders, the_home_folder_is_home_else_the_user_profile) {
  EXPECT_STREQ(home_folder("/home/p", "C:\\Users\\p"), "/home/p");
  EXPECT_STREQ(home_folder("", "C:\\Users\\p"), "C:\\Users\\p");
  EXPECT_STREQ(home_folder(nullptr, "C:\\Users\\p"), "C:\\Users\\p");
  // With neither value usable the result is null, not an empty string, which resolve_folder_path
  // takes as having no home.
  EXPECT_EQ(home_folder(nullptr, ""), nullptr);
  EXPECT_EQ(home_folder(nullptr, nullptr), nullptr);
}

TEST(start_folders, data_and_keep_folders_follow_their_order) {
  struct row {
    const char* name;
    std::string base;
    const char* marker;
    std::string preference;
    // The rows fill the first two fields, KX_DATA and then KX_KEEP.
    folder_environment environment;
    bool base_has_roms;
    std::string data;
    std::string keep;
  };
  // The keep folder does not simply follow the data folder. With roms beside the program, data
  // moves to /opt/app while keep stays at /pref, and the portable row ignores KX_KEEP altogether.
  // An empty KX_DATA still leads data to /pref, yet it leaves keep empty, unlike a KX_DATA that is
  // not set.
  const row table[] = {
      {"preference",
       "/opt/app/",
       nullptr,
       "/home/p/.local/share/T PC/",
       {},
       false,
       "/home/p/.local/share/T PC",
       "/home/p/.local/share/T PC"},
      {"KX_DATA alone", "/opt/app/", nullptr, "/pref/", {"/d//", nullptr}, false, "/d", ""},
      {"KX_DATA and KX_KEEP", "/opt/app/", nullptr, "/pref/", {"/d", "/k///"}, false, "/d", "/k"},
      {"portable",
       "/opt/app/",
       "portable beside the program",
       "",
       {nullptr, "/k"},
       false,
       "/opt/app",
       ""},
      {"roms beside the program", "/opt/app/", nullptr, "/pref/", {}, true, "/opt/app", "/pref"},
      {"an empty KX_DATA", "/opt/app/", nullptr, "/pref/", {"", nullptr}, false, "/pref", ""},
      {"nothing names one", "", nullptr, "", {}, false, "", ""},
  };
  for (const row& r : table) {
    const data_folders folders =
        choose_data_folders(r.base, r.marker, r.preference, r.environment, r.base_has_roms);
    EXPECT_EQ(folders.data, r.data) << r.name;
    EXPECT_EQ(folders.keep, r.keep) << r.name;
  }
}

// The per-user folder follows the XDG rule: only absolute folders count.
TEST(start_folders, the_preference_folder_takes_only_absolute_folders) {
  struct row {
    const char* xdg_data_home;
    const char* home;
    std::string folder;
  };
  // A relative or empty XDG folder falls through to the home folder. If that is not absolute
  // either, the answer is empty rather than a path that would depend on the current folder.
  const row table[] = {
      {"/xdg/", "/home/p", "/xdg/T PC"},
      {"xdg", "/home/p/", "/home/p/.local/share/T PC"},
      {"", "/home/p", "/home/p/.local/share/T PC"},
      {nullptr, "", ""},
      {"xdg", "home", ""},
      {nullptr, nullptr, ""},
  };
  for (const row& r : table) {
    const folder_environment environment{nullptr, nullptr, r.xdg_data_home, r.home};
    EXPECT_EQ(preference_folder(environment, "T PC"), r.folder)
        << (r.xdg_data_home ? r.xdg_data_home : "(unset)") << " " << (r.home ? r.home : "(unset)");
  }
}

TEST(start_folders, trailing_separators_leave_a_root_alone) {
  EXPECT_EQ(trim_data_folder("/"), "/");
  // Without its separator, "C:" would mean the current folder on that drive, not its root.
  EXPECT_EQ(trim_data_folder("C:\\"), "C:\\");
  EXPECT_EQ(trim_data_folder("D:\\games\\\\"), "D:\\games");
  EXPECT_EQ(trim_data_folder("/data/\\/"), "/data");
}

TEST(start_folders, the_rom_folder_comes_from_the_option_the_environment_or_the_file) {
  const std::string current = fs::current_path().string();
  // A relative option resolves against the current folder, while the same kind of name from the
  // settings file (below) resolves against the data folder.
  rom_folder_choice choice = choose_rom_folder("sets", "/env", "file", "/data", nullptr);
  EXPECT_EQ(choice.folder, current + "/sets");
  EXPECT_STREQ(choice.source, "--roms");
  // A blank option counts as not given, so the environment is asked next.
  choice = choose_rom_folder("  ", "/env/", "file", "/data", nullptr);
  EXPECT_EQ(choice.folder, "/env");
  EXPECT_STREQ(choice.source, "KX_ROMS");
  choice = choose_rom_folder("", "", "sets", "/data", nullptr);
  EXPECT_EQ(choice.folder, "/data/sets");
  EXPECT_STREQ(choice.source, "settings.ini");
  choice = choose_rom_folder("", nullptr, "", "/data", nullptr);
  EXPECT_EQ(choice.folder, "");
  // The null source tells "nothing was chosen" apart from a named source.
  EXPECT_EQ(choice.source, nullptr);
}

TEST(start_folders, a_portable_marker_is_a_file_beside_or_above_the_program) {
  temp_folder root;
  // The trailing slash is needed, because file names are appended straight to base.
  const std::string base = root.file("app/");
  fs::create_directories(base + "portable");  // a folder of that name is no marker
  EXPECT_EQ(portable_marker(base), nullptr);
  EXPECT_EQ(portable_marker(""), nullptr);
  put_file(root.file("portable.txt"), "");
  EXPECT_STREQ(portable_marker(base), "portable.txt in the folder above");
  // The marker in the folder above is still there, so this also shows that one beside the program
  // goes first.
  put_file(base + "portable.txt.txt", "");
  EXPECT_STREQ(portable_marker(base), "portable.txt.txt beside the program");
}

TEST(start_folders, exact_reads_take_only_files_of_the_length) {
  temp_folder root;
  unsigned char buffer[4] = {9, 9, 9, 9};
  // The good row must stay last: the buffer is compared after the loop and has to hold "abcd" from
  // that read. "abcde" is refused, not cut to its first four bytes.
  const std::pair<std::string, bool> table[] = {
      {"abc", false}, {"abcde", false}, {"", false}, {"abcd", true}};
  for (const auto& [content, good] : table) {
    put_file(root.file("f"), content);
    EXPECT_EQ(read_exact_file(root.file("f"), buffer, 4), good) << content;
  }
  EXPECT_EQ(std::string(buffer, buffer + 4), "abcd");
  EXPECT_FALSE(read_exact_file(root.file("missing"), buffer, 4));
  EXPECT_FALSE(read_exact_file(root.path(), buffer, 4));
}

}  // namespace
