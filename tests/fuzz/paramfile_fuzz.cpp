// Fuzz target of the parameter file reader: whatever "param.dat" holds, the
// result and the resistance are what a plain model of the file gives, the
// number agreeing with the C library, and the resistance is always set: the
// same content read over two different old values gives the same bits.
#include <cstdint>
#include <string>
#include <string_view>

#include "model.h"
#include "paramfile.h"

namespace {

// The first text of the content: characters up to one with code <= 32, after
// skipping such characters.
std::string_view FirstText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
  std::size_t j = i;
  while (j < text.size() && static_cast<unsigned char>(text[j]) > 32) ++j;
  return text.substr(i, j - i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  double R1 = 4.6, R2 = -1e300;
  const int code1 = paramfile::ReadParamText(text, R1);
  const int code2 = paramfile::ReadParamText(text, R2);

  int code = 0;
  double R = 0;
  const std::string_view first = FirstText(text);
  if (text.empty()) {
    code = paramfile::ParamEmpty;
  } else if (first.empty()) {
    code = 0;  // blanks and line breaks alone
  } else if (first.size() <= 4096 && model::IsDecimal(first)) {
    R = model::CValue(first);
  } else {
    code = paramfile::ParamNotNumber;
  }

  if (code1 != code || code2 != code || !model::Same(R1, R) || !model::Same(R2, R)) {
    model::Fail("ReadParamText", model::Quoted(text) + " gave " + std::to_string(code1) + ", " +
                                     model::Text(R1) + " and " + std::to_string(code2) + ", " +
                                     model::Text(R2) + "; expected " + std::to_string(code) + ", " +
                                     model::Text(R));
  }
  return 0;
}
