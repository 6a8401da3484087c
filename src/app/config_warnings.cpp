/*
 * Turns mistakes in a parsed configuration into warning texts. One group walks the TinyXML tree
 * and compares element and attribute names with two tables of known names, suggesting the nearest
 * one by edit distance. The other works on values already read: settings that leave nothing to do,
 * and levels with empty or repeated tags. The checks return vectors of finished sentences and
 * print nothing themselves; PrintWarnings then hands such a vector to a sink or to the
 * diagnostics. Text taken from the file goes through Printable before it is quoted.
 */
#include "app/config_warnings.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include <tinyxml.h>

#include "core/diagnostics.h"
#include "app/output_paths.h"
#include "core/settings.h"
#include "core/printable.h"
#include "level/zorbel_level.h"

namespace {

using CNames = std::initializer_list<const char*>;

// What the program reads below Settings and Levels, by element.
struct CKnownElement {
  const char* name;
  // An initializer_list doesn't own its strings. Both tables below are namespace-scope arrays, so
  // the lists behind them last as long as the program; an element built from a temporary list
  // would dangle.
  CNames attributes;
};
// These names serve twice: for recognising what is written, and for listing what stays 0 when an
// element is missing. A setting the loader starts to read has to be added here too, or it is
// reported as not read.
const CKnownElement kSettingsChildren[] = {
    {"Cluster", {"ComputersCount", "ComputerID"}},
    {"Generator", {"MaxProgramSize", "MaxParamASize", "MaxParamBSize", "MaxParamCSize", "MaxParamDSize"}},
    {"Simulator", {"MaximumDepth"}},
};
const CKnownElement kLevelsChildren[] = {{"Level", {"Tag", "Input", "Output"}}};

// A tie keeps the earlier candidate, since only a strictly smaller distance replaces it, so table
// order decides. There is no upper bound on the distance: even a name unlike all the others gets a
// suggestion. An empty list gives "", which Unknown avoids by testing for it first.
std::string Nearest(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(name, candidate);
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// "did you mean 'X'?" and, through missing(X), what the name the author
// probably meant leaves unset: a typo reads as 0 without a word.
std::string Unknown(const std::string& path, int line, const std::string& what, const std::string& name,
                    const std::string& where, const std::vector<std::string>& known,
                    const std::function<std::string(const std::string&)>& missing = nullptr) {
  std::string text = Printable(path) + " line " + std::to_string(line) + ": " + what + " '" +
                     Printable(name) + "' " + where + " is not read";
  if (!known.empty()) {
    const std::string nearest = Nearest(name, known);
    text += "; did you mean '" + nearest + "'?";
    // An empty std::function tests false, so callers with nothing to add can leave missing out. An
    // empty answer from it drops the extra sentence as well.
    const std::string unset = missing ? missing(nearest) : std::string();
    if (!unset.empty()) text += " " + unset;
  }
  return text;
}

// "A is 0", "A and B are 0", "A, B and C are 0".
std::string AreZero(CNames names) {
  std::string text;
  std::size_t i = 0;
  for (const char* name : names) {
    // The separator goes before each name but the first. With three names, i = 1 gives ", " and i
    // = 2 gives " and ", because 2 + 1 equals the size.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += name;
    ++i;
  }
  return text + (names.size() == 1 ? " is 0" : " are 0");
}

void CheckAttributes(const TiXmlElement& element, CNames known, const std::string& path,
                     std::vector<std::string>* warnings, bool settings) {
  const std::vector<std::string> names(known.begin(), known.end());
  const auto missing = [&](const std::string& nearest) {
    // When the suggested attribute is also present, its value is set and the misspelt one is
    // merely surplus, so nothing is said about 0.
    return settings && !element.Attribute(nearest.c_str()) ? "So " + nearest + " is 0." : std::string();
  };
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    bool found = false;
    for (const std::string& name : names) found = found || name == a->Name();
    if (!found) {
      warnings->push_back(Unknown(path, a->Row(), "attribute", a->Name(),
                                  "of " + Printable(element.ValueStr()), names, missing));
    }
  }
}

// Every element nested in a known one below Settings or Levels is unknown,
// and everything below an unknown one is left unread with it.
template <std::size_t N>
void CheckSection(const TiXmlElement& section, const CKnownElement (&children)[N],
                  const std::string& path, std::vector<std::string>* warnings) {
  const bool settings = section.ValueStr() == "Settings";
  // With an empty list of known names, every attribute on the section itself is reported, without
  // a suggestion.
  CheckAttributes(section, {}, path, warnings, false);
  std::vector<std::string> childNames;
  for (const CKnownElement& child : children) childNames.push_back(child.name);
  // A misspelt Settings child leaves all of the settings it was to carry at
  // 0 when the real one is absent; a misspelt Level is a level not searched.
  const auto missing = [&](const std::string& nearest) -> std::string {
    if (!settings) return "That level is not searched.";
    // If the correctly spelt element exists too, its values are read from there, and claiming
    // zeros would be wrong. Otherwise a lone "Simulatr" yields "So MaximumDepth is 0."
    if (section.FirstChildElement(nearest.c_str())) return "";
    for (const CKnownElement& child : children) {
      if (nearest == child.name) return "So " + AreZero(child.attributes) + ".";
    }
    return "";
  };
  for (const TiXmlElement* e = section.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const CKnownElement* known = nullptr;
    for (const CKnownElement& child : children) {
      if (e->ValueStr() == child.name) known = &child;
    }
    if (!known) {
      warnings->push_back(Unknown(path, e->Row(), "element", e->ValueStr(),
                                  "in " + section.ValueStr(), childNames, missing));
      // Skips the children, so one misspelt parent gives one warning instead of one for each thing
      // inside it.
      continue;
    }
    // Only the first of each is read, so only its names set anything.
    const bool read = settings && section.FirstChildElement(known->name) == e;
    CheckAttributes(*e, known->attributes, path, warnings, read);
    for (const TiXmlElement* inner = e->FirstChildElement(); inner; inner = inner->NextSiblingElement()) {
      warnings->push_back(Unknown(path, inner->Row(), "element", inner->ValueStr(),
                                  "in " + std::string(known->name), {}));
    }
  }
}

// " (is 'Setings' at line 3 meant?)" for the first child of the root whose
// name is within two edits of the one looked for, capitals aside.
std::string LookAlike(const TiXmlElement& root, const std::string& wanted) {
  std::string lowerWanted;
  // The cast matters: tolower on a negative char, as bytes above 127 can be, is undefined.
  for (char ch : wanted) lowerWanted += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const TiXmlElement* e = root.FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::string lower;
    for (char ch : e->ValueStr()) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (EditDistance(lower, lowerWanted) <= 2) {
      return " (is the element '" + Printable(e->ValueStr()) + "' at line " + std::to_string(e->Row()) +
             " meant?)";
    }
  }
  return "";
}

}  // namespace

// Levenshtein distance over bytes, case-sensitive, kept in a single row. Before pass i, row[j] is
// the distance from the first i - 1 characters of a to the first j of b; the pass overwrites it
// from left to right. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the result is 1.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min(std::min(above + 1, row[j - 1] + 1), substitute);
      // Saves the value from the previous row, which row[j] no longer holds, as the diagonal for
      // the next column.
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> UnknownNameWarnings(const TiXmlElement& root, const std::string& path) {
  std::vector<std::string> warnings;
  const std::string file = Printable(path);
  if (const TiXmlElement* settings = root.FirstChildElement("Settings")) {
    CheckSection(*settings, kSettingsChildren, path, &warnings);
  } else {
    warnings.push_back(file + ": the root element has no Settings element" + LookAlike(root, "Settings") +
                       "; every setting is 0");
  }
  if (const TiXmlElement* levels = root.FirstChildElement("Levels")) {
    CheckSection(*levels, kLevelsChildren, path, &warnings);
  } else {
    warnings.push_back(file + ": the root element has no Levels element" + LookAlike(root, "Levels") +
                       "; no level is searched");
  }
  return warnings;
}

std::vector<std::string> SettingsWarnings(const CSettings& s, const std::vector<const CZorbelLevel*>& levels,
                                          const std::string& path) {
  std::vector<std::string> warnings;
  const std::string file = Printable(path);
  // Without levels there is nothing to try programs on, so these limits would only add noise.
  if (!levels.empty()) {
    const struct {
      const char* name;
      std::int32_t value, least;
    } limits[] = {{"MaxProgramSize", s.maxProgramSize, 7},
                  {"MaxParamASize", s.maxParamASize, 1},
                  {"MaxParamBSize", s.maxParamBSize, 2}};
    for (const auto& limit : limits) {
      if (limit.value < limit.least) {
        warnings.push_back(file + ": Generator " + limit.name + " is " + std::to_string(limit.value) +
                           ", below " + std::to_string(limit.least) +
                           ": no program is tried on the levels");
      }
    }
  }
  // The count is tested first because the message prints the range up to count - 1, which makes no
  // sense for a count below 1. With a count of 4, an ID of 4 is reported as outside 0 to 3.
  if (s.computersCount >= 1 && (s.computerId < 0 || s.computerId >= s.computersCount)) {
    warnings.push_back(file + ": Cluster ComputerID " + std::to_string(s.computerId) + " is outside 0 to " +
                       std::to_string(s.computersCount - 1) + ": this computer evaluates nothing");
  }
  for (const CZorbelLevel* level : levels) {
    const std::string name = file + ": level '" + Printable(level->tag) + "' has ";
    if (level->points <= 0) {
      warnings.push_back(name + "points " + std::to_string(level->points) + ": no program scores above 0 on it");
    }
    if (level->maxsize <= 0) {
      warnings.push_back(name + "maxsize " + std::to_string(level->maxsize) +
                         ": a program that collects every target scores at most 0");
    }
  }
  return warnings;
}

// rows runs parallel to levels: rows[i] is the line of levels[i], so it needs at least as many
// entries.
std::vector<std::string> TagWarnings(const std::vector<CLevelFiles>& levels, const std::vector<int>& rows,
                                     const std::string& path) {
  std::vector<std::string> warnings;
  const std::string file = Printable(path);
  const auto element = [&](std::size_t i) {
    return "Level element " + std::to_string(i + 1) + " (line " + std::to_string(rows[i]) + ")";
  };
  // The first element of each tag, found at once: start-up stays linear in
  // the levels.
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].tag.empty()) {
      warnings.push_back(file + ": " + element(i) + " has an empty Tag: its result lines name no level");
      // Empty tags stay out of the map, so several of them are each reported as empty and not as
      // repeats of one another.
      continue;
    }
    // emplace leaves an existing entry alone, so every repeat is compared with the first holder of
    // the tag. For tags A, B, A, A, elements 3 and 4 both name element 1.
    const auto earlier = first.emplace(levels[i].tag, i);
    if (earlier.second) continue;
    const std::size_t j = earlier.first->second;
    warnings.push_back(file + ": " + element(i) + " has the Tag '" + Printable(levels[i].tag) + "' of " +
                       element(j) + ": their result lines and journal entries cannot be told apart");
  }
  return warnings;
}


void PrintWarnings(const std::vector<std::string>& warnings, const CWarningOutput& output) {
  // A sink takes precedence over the writer and is appended to, so warnings from earlier calls
  // stay in it. With neither set, the warnings are dropped silently.
  if (output.sink) {
    output.sink->insert(output.sink->end(), warnings.begin(), warnings.end());
    return;
  }
  if (!output.writer) return;
  for (const std::string& warning : warnings) SayWarning(warning);
}
