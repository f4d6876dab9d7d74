// Made names: the names of a made fighter's contributors, strongest first,
// joined from their syllables, or in the short mode cut from their letters.

#include <algorithm>
#include <map>

#include "games/pn/remix.h"

namespace game::pn {
namespace {

// Twelve roster names and their syllables; the four one-syllable names are
// whole.
const std::map<std::string, std::vector<std::string>, std::less<>>& name_syllables() {
  // The transparent comparator lets a string_view be looked up without first building a
  // std::string.
  static const std::map<std::string, std::vector<std::string>, std::less<>> map{
      {"TAMIRO", {"TA", "MI", "RO"}},
      {"ALANDI", {"A", "LAN", "DI"}},
      {"KESHA", {"KE", "SHA"}},
      {"VULKOR", {"VUL", "KOR"}},
      {"DALVO", {"DAL", "VO"}},
      {"ORIK", {"O", "RIK"}},
      {"SELA", {"SE", "LA"}},
      {"MERIN", {"ME", "RIN"}},
      {"GRUND", {"GRUND"}},
      {"BROM", {"BROM"}},
      {"TOSK", {"TOSK"}},
      {"PAX", {"PAX"}},
  };
  return map;
}

// The last syllable of the strongest name is dropped if it has more than one, so TAMIRO gives
// TAMI, KESHA gives KE and GRUND stays whole. Each list must hold at least one syllable, which
// syllables_of provides.
std::string syllable_name(const std::vector<std::string>& l, const std::vector<std::string>& m,
                          const std::vector<std::string>* n) {
  const std::string head = l.size() <= 2 ? l[0] : l[0] + l[1];
  // With two contributors the second name loses its first syllable instead: TAMIRO and KESHA make
  // TAMI + SHA, TAMISHA.
  if (n == nullptr) {
    std::string rest;
    if (m.size() == 1) {
      rest = m[0];
    } else {
      for (size_t k = 1; k < m.size(); ++k) rest += m[k];
    }
    return join_syllables(head, rest);
  }
  // The middle is the second name's first syllable longer than one letter, so ALANDI gives LAN and
  // not A; the first syllable is the fallback.
  std::string middle = m[0];
  for (const std::string& syllable : m) {
    if (syllable.size() > 1) {
      middle = syllable;
      break;
    }
  }
  const std::string& tail = n->back();
  std::string whole = join_syllables(join_syllables(head, middle), tail);
  // At eleven letters the middle is given up: GRUND, VULKOR and TOSK would make GRUNDVULTOSK,
  // twelve letters, so the result is GRUNDTOSK.
  if (whole.size() < 11) return whole;
  return join_syllables(head, tail);
}

std::string short_name(const std::string& s0, const std::string& s1, const std::string* s2) {
  if (s2 == nullptr) {
    if (s0.size() + s1.size() < 7) return s0 + s1;
    // The cut keeps half the letters, rounded up, and one more: TAMIRO gives TAMI, and with the
    // back half of KESHA, SHA, the name is TAMISHA.
    const std::string f = s0.substr(0, std::min(s0.size(), (s0.size() + 1) / 2 + 1));
    const std::string g = s1.substr(s1.size() / 2);
    return join_syllables(f, g);
  }
  const std::string first = s0.substr(0, s0.size() <= 4 ? 2 : 3);
  // The two letters start one before the middle, so KESHA gives ES. The test keeps the unsigned
  // subtraction from wrapping for names of fewer than two letters.
  const size_t from = s1.size() / 2 >= 1 ? s1.size() / 2 - 1 : 0;
  const std::string second = s1.substr(std::min(from, s1.size()), 2);
  const std::string third = s2->size() < 3 ? *s2 : s2->substr(s2->size() - 2);
  return join_syllables(join_syllables(first, second), third);
}

}  // namespace

std::string join_syllables(std::string_view a, std::string_view b) {
  std::string joined(a);
  // One letter repeated across the seam is written once, so TAM and MI join as TAMI. Both parts
  // must be tested first, since front and back are undefined on an empty view.
  if (!a.empty() && !b.empty() && b.front() == a.back()) b.remove_prefix(1);
  joined += b;
  return joined;
}

std::vector<std::string> syllables_of(std::string_view name) {
  const auto& map = name_syllables();
  if (auto found = map.find(name); found != map.end()) return found->second;
  // An unlisted name counts as one whole syllable, so the list is not empty.
  return {std::string(name)};
}

std::string make_fighter_name(const std::map<std::string, int32_t>& name_weights,
                              bool short_names) {
  if (name_weights.empty()) return "???";
  std::vector<std::pair<int64_t, std::string>> ranked;
  ranked.reserve(name_weights.size());
  // Weights are negated so that an ascending sort puts the largest first and equal weights in name
  // order; the 64-bit type lets the lowest int32_t be negated too.
  for (const auto& [name, weight] : name_weights) ranked.emplace_back(-int64_t{weight}, name);
  std::sort(ranked.begin(), ranked.end());
  if (ranked.size() == 1) return ranked[0].second;
  const std::string& s0 = ranked[0].second;
  const std::string& s1 = ranked[1].second;
  // Contributors past the third have no part in the name.
  const std::string* s2 = ranked.size() > 2 ? &ranked[2].second : nullptr;
  if (short_names) return short_name(s0, s1, s2);
  const std::vector<std::string> l = syllables_of(s0);
  const std::vector<std::string> m = syllables_of(s1);
  if (s2 == nullptr) return syllable_name(l, m, nullptr);
  const std::vector<std::string> n = syllables_of(*s2);
  return syllable_name(l, m, &n);
}

}  // namespace game::pn
