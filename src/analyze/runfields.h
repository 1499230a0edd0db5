// The values of an analysis run as one list of named fields with their units,
// in the order the tool prints them: the JSON and the class-table views
// format this list, so that both hold the same values under the same names.
// The quantities among them, with their keys and units, come from the
// catalogue (quantities.h); this list adds the fields that are no
// quantities: the file, who measured, the method, counts, codes, messages.
#pragma once

#include <string>
#include <vector>

#include "analysisrun.h"

namespace runfields {

enum class Kind { Number, Integer, Text, Lines };

struct Field {
  const char* key;
  const char* unit;  // nullptr for counts, codes and text
  Kind kind;
  bool known;  // false: not computed (JSON null, an empty cell)
  double number = 0;
  int integer = 0;
  const std::string* text = nullptr;
  const std::vector<std::string>* lines = nullptr;
  bool tableOnly = false;
  // A text made for this list (the method), held by the field itself.
  std::string ownText;  // the class table's alone (JSON has it elsewhere or not at all)
};

// The fields of run; they refer to run's strings, so run must outlive them.
// A number that is known but not finite is printed as unknown by every view.
std::vector<Field> Fields(const analysis::FileRun& r);

// The text of a Text field.
inline const std::string& TextOf(const Field& f) {
  return f.text ? *f.text : f.ownText;
}

}  // namespace runfields
