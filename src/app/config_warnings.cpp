#include "app/config_warnings.h"

#include <cstdio>
#include <initializer_list>

#include <tinyxml.h>

#include "app/cluster_hooks.h"
#include "core/settings.h"
#include "core/printable.h"
#include "level/zorbel_level.h"

namespace {

using CNames = std::initializer_list<const char*>;

// What the program reads below Settings and Levels, by element.
struct CKnownElement {
  const char* name;
  CNames attributes;
};
const CKnownElement kSettingsChildren[] = {
    {"Cluster", {"ComputersCount", "ComputerID"}},
    {"Generator", {"MaxProgramSize", "MaxParamASize", "MaxParamBSize", "MaxParamCSize", "MaxParamDSize"}},
    {"Simulator", {"MaximumDepth"}},
};
const CKnownElement kLevelsChildren[] = {{"Level", {"Tag", "Input", "Output"}}};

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

std::string Unknown(const std::string& path, int line, const std::string& what, const std::string& name,
                    const std::string& where, const std::vector<std::string>& known) {
  std::string text = Printable(path) + " line " + std::to_string(line) + ": " + what + " '" +
                     Printable(name) + "' " + where + " is not read";
  if (!known.empty()) text += "; did you mean '" + Nearest(name, known) + "'?";
  return text;
}

void CheckAttributes(const TiXmlElement& element, CNames known, const std::string& path,
                     std::vector<std::string>* warnings) {
  const std::vector<std::string> names(known.begin(), known.end());
  for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    bool found = false;
    for (const std::string& name : names) found = found || name == a->Name();
    if (!found) {
      warnings->push_back(Unknown(path, a->Row(), "attribute", a->Name(),
                                  "of " + Printable(element.ValueStr()), names));
    }
  }
}

// Every element nested in a known one below Settings or Levels is unknown,
// and everything below an unknown one is left unread with it.
template <std::size_t N>
void CheckSection(const TiXmlElement& section, const CKnownElement (&children)[N],
                  const std::string& path, std::vector<std::string>* warnings) {
  CheckAttributes(section, {}, path, warnings);
  std::vector<std::string> childNames;
  for (const CKnownElement& child : children) childNames.push_back(child.name);
  for (const TiXmlElement* e = section.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const CKnownElement* known = nullptr;
    for (const CKnownElement& child : children) {
      if (e->ValueStr() == child.name) known = &child;
    }
    if (!known) {
      warnings->push_back(Unknown(path, e->Row(), "element", e->ValueStr(),
                                  "in " + section.ValueStr(), childNames));
      continue;
    }
    CheckAttributes(*e, known->attributes, path, warnings);
    for (const TiXmlElement* inner = e->FirstChildElement(); inner; inner = inner->NextSiblingElement()) {
      warnings->push_back(Unknown(path, inner->Row(), "element", inner->ValueStr(),
                                  "in " + std::string(known->name), {}));
    }
  }
}

}  // namespace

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
    warnings.push_back(file + ": the root element has no Settings element; every setting is 0");
  }
  if (const TiXmlElement* levels = root.FirstChildElement("Levels")) {
    CheckSection(*levels, kLevelsChildren, path, &warnings);
  } else {
    warnings.push_back(file + ": the root element has no Levels element; no level is searched");
  }
  return warnings;
}

std::vector<std::string> SettingsWarnings(const CSettings& s, const std::vector<const CZorbelLevel*>& levels,
                                          const std::string& path) {
  std::vector<std::string> warnings;
  const std::string file = Printable(path);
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

std::vector<std::string>* g_WarningSink = nullptr;

void PrintWarnings(const std::vector<std::string>& warnings) {
  if (g_WarningSink) {
    g_WarningSink->insert(g_WarningSink->end(), warnings.begin(), warnings.end());
    return;
  }
  // Every process of a job reads the same configuration (checked before
  // the search): the writer speaks for all, so each warning shows once.
  if (!g_ClusterHooks.writer) return;
  for (const std::string& warning : warnings) std::fprintf(stderr, "mpZorbel: warning: %s\n", warning.c_str());
  std::fflush(stderr);
}
